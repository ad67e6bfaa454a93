// Alerts to the webhook, push and command channels on worker threads, one
// queue per channel for the whole process, so that a slow or silent server
// never holds the window nor another channel. Each outcome comes back on
// the window's thread (finished), after the core has written it to the
// debug log. A sender may go away while its sends run (a dialog closed
// during a test): they end on their own and report to no one.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/alert_channels.h"

namespace ui {

class ChannelSender : public QObject {
  Q_OBJECT
 public:
  explicit ChannelSender(QObject* parent = nullptr);

  // The alert to every channel that is on in settings (both are copied).
  void Send(const appcore::ChannelSettings& settings, const appcore::ChannelAlert& alert);
  // The alert to one channel, on or not (a test).
  void SendTo(appcore::Channel channel, const appcore::ChannelSettings& settings,
              const appcore::ChannelAlert& alert);
  // Sends of this sender queued or running.
  int Busy() const { return busy_; }
  // Waits for every send of this sender, the window's events going on
  // meanwhile.
  void WaitForAll();
  // The limit of each send (kChannelTimeoutMs; tests may shorten it).
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

 signals:
  // One send has ended; status is the status line's text.
  void finished(int channel, bool delivered, const QString& status);

 private:
  std::shared_ptr<QPointer<ChannelSender>> self_;
  int busy_ = 0;
  int timeoutMs_ = appcore::kChannelTimeoutMs;
};

}  // namespace ui
