#include "ui/channel_sender.h"

#include <QCoreApplication>

#include "ui/ui_text.h"

namespace ui {

ChannelSender::ChannelSender(QObject* parent) : QObject(parent) {
  for (QThreadPool& pool : pools_) pool.setMaxThreadCount(1);
}

ChannelSender::~ChannelSender() {
  for (QThreadPool& pool : pools_) pool.waitForDone();
}

void ChannelSender::Send(const appcore::ChannelSettings& settings,
                         const appcore::ChannelAlert& alert) {
  for (appcore::Channel channel : appcore::kChannels)
    if (settings.On(channel)) SendTo(channel, settings, alert);
}

void ChannelSender::SendTo(appcore::Channel channel, const appcore::ChannelSettings& settings,
                           const appcore::ChannelAlert& alert) {
  ++busy_;
  const int timeout = timeoutMs_;
  pools_[static_cast<std::size_t>(channel)].start([this, channel, settings, alert, timeout] {
    appcore::ChannelResult result = appcore::SendToChannel(channel, settings, alert, timeout);
    appcore::LogChannelResult(result, alert);
    const QString status = Q(appcore::ChannelStatusText(result));
    QMetaObject::invokeMethod(
        this,
        [this, result, status] {
          --busy_;
          emit finished(static_cast<int>(result.channel), result.delivered, status);
        },
        Qt::QueuedConnection);
  });
}

void ChannelSender::WaitForAll() {
  while (busy_ > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QThreadPool& pool : pools_) pool.waitForDone(5);
  }
}

}  // namespace ui
