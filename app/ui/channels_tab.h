// The configuration dialog's tab of the alert channels beside e-mail:
// webhook, push topic (with its access token) and command, each with its
// switch and a "Send test" button. Tests go out on worker threads; the
// tab's status line says how each ended.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "core/alert_channels.h"
#include "core/app_config.h"

namespace ui {

class ChannelSender;

inline constexpr int kIdConfigTabs = 1200;
inline constexpr int kIdWebhookOn = 1201;
inline constexpr int kIdWebhookUrl = 1202;
inline constexpr int kIdWebhookTest = 1203;
inline constexpr int kIdPushOn = 1205;
inline constexpr int kIdPushUrl = 1206;
inline constexpr int kIdPushToken = 1207;
inline constexpr int kIdPushTest = 1208;
inline constexpr int kIdCommandOn = 1210;
inline constexpr int kIdCommandLine = 1211;
inline constexpr int kIdCommandTest = 1212;
inline constexpr int kIdChannelStatus = 1215;

class ChannelsTab : public QWidget {
  Q_OBJECT
 public:
  // Shows the channels of record.
  explicit ChannelsTab(const appcore::AppConfig& record, QWidget* parent = nullptr);

  // The first channel that is on with unusable settings shows its message;
  // false then.
  bool Validate();
  // The tab's fields into record.
  void Store(appcore::AppConfig* record) const;
  // A test alert to one channel with the settings as typed (after a check).
  void SendTest(appcore::Channel channel);
  ChannelSender* Sender() const { return sender_; }
  QLineEdit* Status() const { return status_; }

 private:
  appcore::ChannelSettings Typed() const;

  QCheckBox* on_[appcore::kChannelCount];
  QPushButton* test_[appcore::kChannelCount];
  QLineEdit* webhookUrl_;
  QLineEdit* pushUrl_;
  QLineEdit* pushToken_;
  QLineEdit* command_;
  QLineEdit* status_;
  ChannelSender* sender_;
};

}  // namespace ui
