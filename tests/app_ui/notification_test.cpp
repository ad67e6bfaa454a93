// Desktop notifications on a private session bus: dbus-daemon with a
// configuration of the test's own, and a notification server (this file's
// NotificationServer, on a connection of its own) that owns
// org.freedesktop.Notifications and keeps what arrives. The main window
// runs on the failing machine of notify_machine.json and is never shown,
// as when it is hidden in the tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QCheckBox>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/app_config.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "ui/config_dialog.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace {

struct Arrived {
  QString appName;
  QString summary;
  QString body;
  int urgency = -1;
};

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  std::vector<Arrived> arrived;
  QStringList capabilities{"body", "body-markup"};

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& appName, uint, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    arrived.push_back({appName, summary, body, hints.value("urgency", -1).toInt()});
    return static_cast<uint>(arrived.size());
  }
};

bool WaitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

class NotificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (DbusDaemon().isEmpty()) return;
    folder_ = new QTemporaryDir;
    const QString config = folder_->filePath("bus.conf");
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(folder_->filePath("bus"))
                   .toUtf8());
    file.close();
    bus_ = new QProcess;
    bus_->start(DbusDaemon(),
                {"--nofork", "--print-address=1", "--config-file=" + config});
    if (!bus_->waitForReadyRead(20000)) return;
    address_ = QString::fromUtf8(bus_->readLine()).trimmed();
    // The window's notifier uses the session bus of the environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);

    server_ = new NotificationServer;
    QDBusConnection connection = QDBusConnection::connectToBus(address_, "notification-server");
    connection.registerObject("/org/freedesktop/Notifications", server_,
                              QDBusConnection::ExportAllSlots);
    connection.registerService("org.freedesktop.Notifications");

    uitest::SetUpProcess();
    appcore::SetMessageSink(&sink_);
    appcore::AppConfig& live = appcore::LiveConfig();
    live.tecAction = 1;  // message window
    live.warnLevelC = 45.0f;
    live.warnLevelF = appcore::CelsiusToFahrenheit(45.0f);
    window_ = new ui::MainWindow("banner");
  }

  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    appcore::SetMessageSink(nullptr);
    QDBusConnection::disconnectFromBus("notification-server");
    delete server_;
    if (bus_ != nullptr) {
      bus_->kill();
      bus_->waitForFinished();
      delete bus_;
    }
    delete folder_;
  }

  void SetUp() override {
    if (DbusDaemon().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(address_.isEmpty()) << "dbus-daemon did not start";
    ASSERT_TRUE(WaitFor([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(
          "org.freedesktop.Notifications");
    }));
  }

  static QString DbusDaemon() {
    return QFile::exists("/usr/bin/dbus-daemon") ? QString("/usr/bin/dbus-daemon") : QString();
  }

  static void Refresh() {
    QSignalSpy finished(window_, &ui::MainWindow::refreshFinished);
    window_->RefreshDrives();
    ASSERT_TRUE(finished.wait(60000));
  }

  // Waits until count notifications have arrived in all.
  static bool WaitForArrivals(std::size_t count) {
    return WaitFor([count] { return server_->arrived.size() >= count; });
  }

  static inline QTemporaryDir* folder_ = nullptr;
  static inline QProcess* bus_ = nullptr;
  static inline QString address_;
  static inline NotificationServer* server_ = nullptr;
  static inline uitest::ScriptedSink sink_;
  static inline ui::MainWindow* window_ = nullptr;
};

const QString kDrive0 = "Hyperion HD2000-7K DT, serial number HY7K2T0A83F1 (C:, D:)";

// The failing drive's alerts arrive once, with drive and reason; the
// message window still shows; a refresh repeats nothing, and a new
// condition (a failed self-test) arrives on its own.
TEST_F(NotificationTest, FailingMachineNotifiesEachConditionOnce) {
  window_->CheckHealth();
  ASSERT_TRUE(WaitForArrivals(2));
  const std::vector<Arrived> first = server_->arrived;
  ASSERT_EQ(first.size(), 2u);
  for (const Arrived& a : first) {
    EXPECT_EQ(a.appName, "Spindlewatch");
    EXPECT_EQ(a.summary, "Spindlewatch: Hyperion HD2000-7K DT needs attention");
    EXPECT_TRUE(a.body.startsWith(kDrive0 + "\n")) << a.body.toStdString();
  }
  EXPECT_TRUE(first[0].body.contains("Threshold reached: ")) << first[0].body.toStdString();
  EXPECT_TRUE(first[0].body.endsWith("(value 36, threshold 36).")) << first[0].body.toStdString();
  EXPECT_EQ(first[0].urgency, 2);
  EXPECT_TRUE(first[1].body.endsWith("Too hot: 50 C, the warning level is 45.0 C."))
      << first[1].body.toStdString();
  EXPECT_EQ(first[1].urgency, 1);

  // The configured message window, as before.
  const std::wstring title = appcore::LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL);
  int messages = 0;
  for (const uitest::Shown& shown : sink_.shown) messages += shown.title == title;
  EXPECT_EQ(messages, 2);

  Refresh();
  // The last self-test of drive 0 fails (read element); it is over at once.
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), 0);
  ASSERT_TRUE(WaitFor([] {
    int status = 15;
    int remaining = 0;
    return HwscopeDll_Smart_GetSelfTestStatus(0, &status, &remaining) == 0 && status != 15;
  }));
  Refresh();
  ASSERT_TRUE(WaitForArrivals(3));
  // Messages of one connection arrive in order: had the refreshes
  // repeated anything, it would be here before the self-test.
  ASSERT_EQ(server_->arrived.size(), 3u);
  EXPECT_EQ(server_->arrived[2].body.toStdString(),
            (kDrive0 + "\nThe self-test failed: read element failure.").toStdString());
  EXPECT_EQ(server_->arrived[2].urgency, 2);
}

// Turned off in the Configuration dialog (and so in the settings), new
// conditions send nothing; turned on again, they arrive.
TEST_F(NotificationTest, SettingTurnsThemOff) {
  const std::size_t before = server_->arrived.size();
  {
    uitest::RecordingHost host;
    ui::ConfigDialog dialog(host, window_);
    auto* box = dialog.findChild<QCheckBox*>("1046");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    ASSERT_TRUE(dialog.Confirm());
  }
  ASSERT_EQ(appcore::LiveConfig().tail.desktopNotifications, 0u);

  // Drive 1 (38 C) and the NVMe drive (37 C) are now too hot.
  appcore::LiveConfig().warnLevelC = 30.0f;
  window_->CheckHealth();
  window_->Notifier()->Notify("sentinel", "sentinel", false);
  ASSERT_TRUE(WaitForArrivals(before + 1));
  ASSERT_EQ(server_->arrived.size(), before + 1);
  EXPECT_EQ(server_->arrived.back().summary, "sentinel");

  appcore::LiveConfig().tail.desktopNotifications = 1;
  window_->CheckHealth();
  ASSERT_TRUE(WaitForArrivals(before + 3));
  ASSERT_EQ(server_->arrived.size(), before + 3);
  // In the library's order of drives: drives with volumes first.
  QStringList bodies{server_->arrived[before + 1].body, server_->arrived[before + 2].body};
  EXPECT_EQ(bodies.join("|").toStdString(),
            "Nexon NV3 1TB, serial number NXN3A1T00912 (E:)\n"
            "Too hot: 37 C, the warning level is 30.0 C.|"
            "Corvel LP1000-5K, serial number CV5K1TB7718204 (no drive letter)\n"
            "Too hot: 38 C, the warning level is 30.0 C.");
}

// A server that reads markup gets the text with its markup characters
// written as entities; one that does not gets it as it is.
TEST(DesktopNotifierText, MarkupOnlyForServersThatReadIt) {
  const QString text = "WD <Blue> & Co";
  EXPECT_EQ(ui::DesktopNotifier::BodyFor(text, {"body", "body-markup"}),
            "WD &lt;Blue&gt; &amp; Co");
  EXPECT_EQ(ui::DesktopNotifier::BodyFor(text, {"body"}), text);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "notification_test.moc"
