/*
 * Runs each alert send on a single-thread pool of its channel and brings the result back to the
 * application thread through a queued call. busy_ is raised on the calling thread and lowered only
 * in that queued call, so Busy and WaitForAll read it on the window's thread. self_ lets a
 * finished send find out whether its sender still exists.
 */
#include "ui/channel_sender.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <array>

#include "ui/ui_text.h"

namespace ui {
namespace {

// One worker per channel: its alerts go out in order, and a channel that
// hangs holds up only itself.
QThreadPool& PoolOf(appcore::Channel channel) {
  // The pools are created once on the heap and shared by every sender. One thread per pool keeps
  // each channel's alerts in order.
  static std::array<QThreadPool, appcore::kChannelCount>* pools = [] {
    auto* made = new std::array<QThreadPool, appcore::kChannelCount>;
    for (QThreadPool& pool : *made) pool.setMaxThreadCount(1);
    return made;
  }();
  return (*pools)[static_cast<std::size_t>(channel)];
}

}  // namespace

ChannelSender::ChannelSender(QObject* parent)
    : QObject(parent), self_(std::make_shared<QPointer<ChannelSender>>(this)) {}

void ChannelSender::Send(const appcore::ChannelSettings& settings,
                         const appcore::ChannelAlert& alert) {
  for (appcore::Channel channel : appcore::kChannels)
    if (settings.On(channel)) SendTo(channel, settings, alert);
}

void ChannelSender::SendTo(appcore::Channel channel, const appcore::ChannelSettings& settings,
                           const appcore::ChannelAlert& alert) {
  ++busy_;
  // The timeout is copied so the worker never reads the sender's members.
  const int timeout = timeoutMs_;
  PoolOf(channel).start([self = self_, channel, settings, alert, timeout] {
    appcore::ChannelResult result = appcore::SendToChannel(channel, settings, alert, timeout);
    appcore::LogChannelResult(result, alert);
    const QString status = Q(appcore::ChannelStatusText(result));
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // The pointer is read on the window's thread, where the sender lives.
    QMetaObject::invokeMethod(
        app,
        [self, result, status] {
          ChannelSender* sender = *self;
          // The QPointer is null once the sender has been destroyed, and the result is then
          // dropped.
          if (sender == nullptr) return;
          --sender->busy_;
          emit sender->finished(static_cast<int>(result.channel), result.delivered, status);
        },
        Qt::QueuedConnection);
  });
}

void ChannelSender::WaitForAll() {
  while (busy_ > 0) {
    // Processing events lets the queued completions run and lower busy_.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (busy_ > 0) QThread::msleep(10);
  }
}

}  // namespace ui
