// Alerts to the webhook, push and command channels on worker threads, one
// queue per channel, so that a slow or silent server never holds the
// window nor another channel. Each outcome comes back on the window's
// thread (finished), after the core has written it to the debug log.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <array>
#include <memory>

#include "core/alert_channels.h"

namespace ui {

class ChannelSender : public QObject {
  Q_OBJECT
 public:
  explicit ChannelSender(QObject* parent = nullptr);
  ~ChannelSender() override;

  // The alert to every channel that is on in settings (both are copied).
  void Send(const appcore::ChannelSettings& settings, const appcore::ChannelAlert& alert);
  // The alert to one channel, on or not (a test).
  void SendTo(appcore::Channel channel, const appcore::ChannelSettings& settings,
              const appcore::ChannelAlert& alert);
  // Sends queued or running.
  int Busy() const { return busy_; }
  // Waits for every queued send, the window's events going on meanwhile.
  void WaitForAll();
  // The limit of each send (kChannelTimeoutMs; tests may shorten it).
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

 signals:
  // One send has ended; status is the status line's text.
  void finished(int channel, bool delivered, const QString& status);

 private:
  std::array<QThreadPool, appcore::kChannelCount> pools_;
  int busy_ = 0;
  int timeoutMs_ = appcore::kChannelTimeoutMs;
};

}  // namespace ui
