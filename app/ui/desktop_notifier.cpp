/*
 * Shows desktop notifications through the session bus's notification service. Notes wait in
 * waiting_ until the server's capabilities are known. The first Notify starts a single
 * asynchronous GetCapabilities call, and asking_ keeps a second one from starting. The reply sends
 * the queue through Send, which escapes the body when the server lists body-markup. Every Notify
 * ends in one notified signal: the server's id, or 0 when the note was dropped or refused. A
 * failed Notify clears capabilitiesKnown_, so the next note asks again.
 */
#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "core/app_state.h"
#include "core/debug_log.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// These are the notification specification's urgency levels, sent as a byte.
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;

void LogFailure(const char* call, const QString& error) {
  appcore::WriteDebugLog(appcore::FormatText(L"Desktop notification: %S failed: %s", call,
                                             W(error)));
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

QString DesktopNotifier::BodyFor(const QString& body, const QStringList& capabilities) {
  return capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
}

void DesktopNotifier::Notify(const QString& summary, const QString& body, bool critical) {
  Pending note{summary, body, critical};
  // Once the capabilities are known, notes go out directly without queueing.
  if (capabilitiesKnown_) {
    Send(note);
    return;
  }
  waiting_.push_back(note);
  AskCapabilities();
}

void DesktopNotifier::AskCapabilities() {
  if (asking_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With no bus, each queued note still gets notified(0), so listeners see one answer per Notify.
  if (!bus.isConnected()) {
    LogFailure("session bus", bus.lastError().message());
    std::size_t dropped = waiting_.size();
    waiting_.clear();
    for (std::size_t i = 0; i < dropped; ++i) emit notified(0);
    return;
  }
  asking_ = true;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  // The watcher is parented to this and deleted with deleteLater once its reply has been read.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QStringList> reply = *w;
    w->deleteLater();
    asking_ = false;
    if (reply.isError()) {
      // No server now: these are dropped, the next alert asks again.
      LogFailure("GetCapabilities", reply.error().message());
      std::size_t dropped = waiting_.size();
      waiting_.clear();
      for (std::size_t i = 0; i < dropped; ++i) emit notified(0);
      return;
    }
    capabilities_ = reply.value();
    capabilitiesKnown_ = true;
    std::vector<Pending> queued;
    // Moving the queue out leaves waiting_ empty before any note is sent.
    queued.swap(waiting_);
    for (const Pending& note : queued) Send(note);
  });
}

void DesktopNotifier::Send(const Pending& note) {
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue(note.critical ? kUrgencyCritical : kUrgencyNormal));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("spindlewatch"));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Notify's arguments are app name, replaces id 0 (a new notification), icon name, summary, body,
  // no actions, hints, and expire timeout -1 (the server's default).
  call << Q(appcore::kProductName) << 0u << QStringLiteral("drive-harddisk") << note.summary
       << BodyFor(note.body, capabilities_) << QStringList() << hints << -1;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<unsigned> reply = *w;
    w->deleteLater();
    if (reply.isError()) {
      LogFailure("Notify", reply.error().message());
      // The server may have gone; ask again before the next one.
      capabilitiesKnown_ = false;
      emit notified(0);
      return;
    }
    emit notified(reply.value());
  });
}

}  // namespace ui
