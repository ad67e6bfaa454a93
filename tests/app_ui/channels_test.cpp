// The alert channels from the window: on the failing machine of
// notify_machine.json the main window sends each new alert to a webhook on
// a server that never answers, a push topic on a real HTTP server
// (http_servers.py) and a command; the window's event loop keeps running
// through the ten-second limit, and the failure shows in its status line.
// Then the configuration dialog's channel tab: Send test, and OK.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/alert_channels.h"
#include "core/app_config.h"
#include "core/texts.h"
#include "test_support.h"
#include "ui/channel_sender.h"
#include "ui/channels_tab.h"
#include "ui/config_dialog.h"
#include "ui/control_ids.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace {

template <typename W>
W* Child(QObject* parent, int id) {
  return parent->findChild<W*>(ui::IdName(id));
}

std::string Url(const apptest::HttpServer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

class ChannelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::SetUpProcess();
    appcore::SetMessageSink(&sink_);
  }
  void TearDown() override { appcore::SetMessageSink(nullptr); }
  apptest::TempDir dir_;
  uitest::ScriptedSink sink_;
};

TEST_F(ChannelWindowTest, SilentWebhookNeitherBlocksTheWindowNorTheOtherChannels) {
  apptest::HttpServer silent("silent", dir_.File("unused"));
  std::string out = dir_.File("requests.jsonl");
  apptest::HttpServer push("record", out);
  std::string script = dir_.File("hook.sh");
  apptest::WriteFile(script, "#!/bin/sh\necho \"$SPINDLEWATCH_DEVICE $SPINDLEWATCH_LEVEL\" >> \"$0.out\"\n");
  chmod(script.c_str(), 0755);

  appcore::AppConfig& live = appcore::LiveConfig();
  live.tecAction = 0;
  live.tail.desktopNotifications = 0;
  live.tail.webhookOn = live.tail.pushOn = live.tail.commandOn = 1;
  appcore::CopyField(live.tail.webhookUrl, appcore::kChannelUrlSize, Url(silent, "/hook"));
  appcore::CopyField(live.tail.pushUrl, appcore::kChannelUrlSize, Url(push, "/disks"));
  appcore::CopyField(live.tail.alertCommand, appcore::kChannelCommandSize, script);

  ui::MainWindow window("banner");
  window.show();
  int ticks = 0;
  qint64 longestGap = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  ticker.start(50);

  QElapsedTimer took;
  took.start();
  window.CheckHealth();  // drive 0 fails: one alert to each channel
  ASSERT_GT(window.Channels()->Busy(), 0);
  // The push and the command are through long before the webhook gives up.
  QDeadlineTimer fast(8000);
  while (apptest::ReadFile(out).empty() || apptest::ReadFile(script + ".out").empty()) {
    ASSERT_FALSE(fast.hasExpired());
    QTest::qWait(20);
  }
  EXPECT_EQ(apptest::ReadFile(script + ".out"), "0 failing\n");
  QDeadlineTimer deadline(30000);
  while (window.Channels()->Busy() > 0 && !deadline.hasExpired()) QTest::qWait(20);
  ASSERT_EQ(window.Channels()->Busy(), 0);
  const qint64 elapsed = took.elapsed();
  EXPECT_GE(elapsed, appcore::kChannelTimeoutMs - 200);
  EXPECT_LT(elapsed, appcore::kChannelTimeoutMs + 3000);
  // The event loop ran all through.
  EXPECT_GT(ticks, elapsed / 50 / 2);
  EXPECT_LT(longestGap, 1000);

  const std::wstring expected = appcore::LocFormat(
      sw::CHANNEL_FAILED, appcore::ChannelName(appcore::Channel::Webhook),
      appcore::LocFormat(sw::CHANNEL_TIMEOUT, Url(silent, "/hook"), 10));
  EXPECT_EQ(window.AlertStatus()->toolTip().toStdWString(), expected);
  // The line shows the start of it, as much as fits.
  const QString shown = window.AlertStatus()->text();
  EXPECT_TRUE(shown.startsWith("Webhook: http://127.0.0.1:")) << shown.toStdString();
  EXPECT_EQ(window.findChild<QLabel*>(ui::IdName(ui::kIdAlertStatus)), window.AlertStatus());

  // A second check has nothing new to send.
  window.CheckHealth();
  EXPECT_EQ(window.Channels()->Busy(), 0);
  live.tail.webhookOn = live.tail.pushOn = live.tail.commandOn = 0;
}

TEST_F(ChannelWindowTest, ConfigurationTabSendsTestsAndStoresTheChannels) {
  std::string out = dir_.File("requests.jsonl");
  apptest::HttpServer push("record", out);
  appcore::AppConfig& live = appcore::LiveConfig();
  live.tecAction = 0;
  uitest::RecordingHost host;
  ui::ConfigDialog dialog(host);
  dialog.show();
  auto* tabs = Child<QTabWidget>(&dialog, ui::kIdConfigTabs);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1).toStdWString(), appcore::LocText(sw::CONFIG_TAB_CHANNELS));
  ui::ChannelsTab* tab = dialog.Channels();
  auto* status = Child<QLineEdit>(tab, ui::kIdChannelStatus);

  // Send test goes with what is typed, on or not.
  Child<QLineEdit>(tab, ui::kIdPushUrl)->setText(QString::fromStdString(Url(push, "/t")));
  Child<QLineEdit>(tab, ui::kIdPushToken)->setText("tk_typed");
  QTest::mouseClick(Child<QPushButton>(tab, ui::kIdPushTest), Qt::LeftButton);
  EXPECT_EQ(status->text().toStdWString(), appcore::LocFormat(sw::CHANNEL_SENDING, std::wstring(L"Push")));
  QDeadlineTimer deadline(15000);
  while (tab->Sender()->Busy() > 0 && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(status->text().toStdString(), "Push: sent.");
  std::string request = apptest::ReadFile(out);
  EXPECT_NE(request.find("\"Bearer tk_typed\""), std::string::npos) << request;
  EXPECT_NE(request.find("test alert"), std::string::npos) << request;

  // A command that is not there says so.
  Child<QLineEdit>(tab, ui::kIdCommandLine)->setText("/nonexistent/hook");
  QTest::mouseClick(Child<QPushButton>(tab, ui::kIdCommandTest), Qt::LeftButton);
  deadline = QDeadlineTimer(15000);
  while (tab->Sender()->Busy() > 0 && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(status->text().toStdWString(),
            L"Command: " + appcore::LocFormat(sw::CHANNEL_COMMAND_NOT_STARTED,
                                              std::string("/nonexistent/hook"),
                                              std::string("No such file or directory")));

  // OK refuses a channel that is on with an address it cannot use.
  Child<QCheckBox>(tab, ui::kIdWebhookOn)->setChecked(true);
  Child<QLineEdit>(tab, ui::kIdWebhookUrl)->setText("chat.example.org/hook");
  tabs->setCurrentIndex(0);
  sink_.Reset();
  EXPECT_FALSE(dialog.Confirm());
  ASSERT_EQ(sink_.shown.size(), 1u);
  EXPECT_EQ(sink_.shown[0].title, appcore::LocText(sw::MB_TITLE_CHANNEL_SETTINGS));
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(live.tail.webhookOn, 0);

  Child<QLineEdit>(tab, ui::kIdWebhookUrl)->setText("https://chat.example.org/hook");
  Child<QCheckBox>(tab, ui::kIdPushOn)->setChecked(true);
  ASSERT_TRUE(dialog.Confirm());
  appcore::ChannelSettings stored = appcore::ChannelSettingsOf(live);
  EXPECT_EQ(stored.on, (std::array<bool, 3>{true, true, false}));
  EXPECT_EQ(stored.webhookUrl, "https://chat.example.org/hook");
  EXPECT_EQ(stored.pushUrl, Url(push, "/t"));
  EXPECT_EQ(stored.pushToken, "tk_typed");
  EXPECT_EQ(stored.command, "/nonexistent/hook");
  live.tail.webhookOn = live.tail.pushOn = 0;
}

// Closing the dialog while a test waits for a silent server closes it at
// once; the send ends on its own and reports to no one.
TEST_F(ChannelWindowTest, ClosingTheDialogDuringATestDoesNotWait) {
  apptest::HttpServer silent("silent", dir_.File("unused"));
  uitest::RecordingHost host;
  auto dialog = std::make_unique<ui::ConfigDialog>(host);
  dialog->show();
  ui::ChannelsTab* tab = dialog->Channels();
  Child<QLineEdit>(tab, ui::kIdWebhookUrl)->setText(QString::fromStdString(Url(silent, "/")));
  tab->Sender()->SetTimeoutMs(1500);
  tab->SendTest(appcore::Channel::Webhook);
  ASSERT_EQ(tab->Sender()->Busy(), 1);
  QTest::qWait(200);
  QElapsedTimer closing;
  closing.start();
  dialog.reset();
  EXPECT_LT(closing.elapsed(), 500);
  // Its outcome arrives after the dialog has gone, harmlessly.
  QTest::qWait(2500);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
