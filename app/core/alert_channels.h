// The alert channels beside e-mail: a webhook (JSON), an ntfy-style push
// (short text with Title, Priority and Tags headers) and a command. Every
// channel that is on gets every alert; each send has its own time limit,
// and one channel's failure never holds up or stops another.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/alert_payload.h"
#include "core/app_config.h"

namespace appcore {

enum class Channel { Webhook = 0, Push = 1, Command = 2 };
inline constexpr int kChannelCount = 3;
inline constexpr std::array<Channel, kChannelCount> kChannels = {Channel::Webhook, Channel::Push,
                                                                 Channel::Command};

// Time limit of one send.
inline constexpr int kChannelTimeoutMs = 10000;

// The channels' settings, copied out of the record so that a send on a
// worker thread owns them.
struct ChannelSettings {
  std::array<bool, kChannelCount> on{};
  std::string webhookUrl;
  std::string pushUrl;
  std::string pushToken;
  std::string command;

  bool On(Channel c) const { return on[static_cast<int>(c)]; }
  bool AnyOn() const { return on[0] || on[1] || on[2]; }
};
ChannelSettings ChannelSettingsOf(const AppConfig& config);

struct ChannelResult {
  Channel channel = Channel::Webhook;
  bool delivered = false;
  std::wstring error;  // why not
};

// What is wrong with the channel's settings for a send (a URL that is
// not http or https, an empty or unsplittable command); empty when fine.
std::wstring ChannelSettingsProblem(Channel channel, const ChannelSettings& settings);

// One send, whether the channel is on or not ("Send test").
ChannelResult SendToChannel(Channel channel, const ChannelSettings& settings,
                            const ChannelAlert& alert, int timeoutMs = kChannelTimeoutMs);

// The alert to every channel that is on, all at once, each on a thread of
// its own; returns when all have ended (within timeoutMs and a little).
// Each failure is written to the debug log.
std::vector<ChannelResult> SendToChannels(const ChannelSettings& settings,
                                          const ChannelAlert& alert,
                                          int timeoutMs = kChannelTimeoutMs);

// "Webhook", "Push", "Command".
std::wstring ChannelName(Channel channel);
// The status line after a send: "Webhook: sent." or "Webhook: <why not>".
std::wstring ChannelStatusText(const ChannelResult& result);
// Writes a failed send to the debug log (a delivered one too, briefly).
void LogChannelResult(const ChannelResult& result, const ChannelAlert& alert);

}  // namespace appcore
