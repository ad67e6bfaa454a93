/*
 * Sends one alert to the webhook, push and command channels and reports each outcome as a
 * ChannelResult. SendToChannels starts one thread per channel that is on, and each thread runs
 * SendToChannel. SendToChannel posts over HTTP through PostTo, or hands the command channel to
 * RunHook, which checks the command with ChannelSettingsProblem before running it. All threads
 * read the same settings and alert, and each thread writes only its own result slot.
 */
#include "core/alert_channels.h"

#include <cstring>
#include <thread>

#include "common/text.h"
#include "core/alert_command.h"
#include "core/debug_log.h"
#include "core/http_client.h"
#include "core/texts.h"
#include "core/url.h"

namespace appcore {
namespace {

// Copies the HTTP outcome into a result tagged with the channel; the error text of PostHttp is
// passed on unchanged.
ChannelResult PostTo(Channel channel, const HttpPost& post, int timeoutMs) {
  ChannelResult result;
  result.channel = channel;
  HttpResult http = PostHttp(post, timeoutMs);
  result.delivered = http.delivered;
  result.error = http.error;
  return result;
}

ChannelResult RunHook(const ChannelSettings& settings, const ChannelAlert& alert, int timeoutMs) {
  ChannelResult result;
  result.channel = Channel::Command;
  // The check runs first, so a command that does not split, or that splits into no words, never
  // reaches RunCommand, and words[0] below always exists.
  result.error = ChannelSettingsProblem(Channel::Command, settings);
  if (!result.error.empty()) return result;
  std::vector<std::string> words;
  std::string why;
  // Its return value and reason are not needed here, because ChannelSettingsProblem has already
  // accepted the same line.
  SplitCommandLine(settings.command, &words, &why);
  CommandRun run = RunCommand(words, AlertEnvironment(alert), AlertJson(alert) + "\n", timeoutMs);
  // The last line it wrote tells why it failed, as a rule.
  std::string said = run.output;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  // Example: output "x\nno route\n" loses its trailing newline and then everything up to the last
  // newline, which leaves "no route"; output of a single line is kept whole.
  std::size_t lineStart = said.find_last_of('\n');
  if (lineStart != std::string::npos) said.erase(0, lineStart + 1);
  // The tail goes only into the message for a nonzero exit, and it is empty when the command wrote
  // nothing.
  std::string tail = said.empty() ? std::string() : ": " + said;
  if (!run.started) {
    result.error = LocFormat(sw::CHANNEL_COMMAND_NOT_STARTED, words[0],
                             std::string(std::strerror(run.startError)));
  } else if (run.timedOut) {
    // The limit is shown in whole seconds, rounded up: 10000 ms gives 10, and 1500 ms gives 2.
    result.error = LocFormat(sw::CHANNEL_COMMAND_TIMEOUT, words[0], (timeoutMs + 999) / 1000);
  } else if (run.signal != 0) {
    result.error = LocFormat(sw::CHANNEL_COMMAND_SIGNAL, words[0], run.signal);
  } else if (run.exitStatus != 0) {
    result.error = LocFormat(sw::CHANNEL_COMMAND_FAILED, words[0], run.exitStatus, tail);
  } else {
    result.delivered = true;
  }
  return result;
}

}  // namespace

ChannelSettings ChannelSettingsOf(const AppConfig& config) {
  ChannelSettings s;
  // Any nonzero byte counts as on; FieldText stops each copy at its field size even when the field
  // has no terminating zero.
  s.on = {config.tail.webhookOn != 0, config.tail.pushOn != 0, config.tail.commandOn != 0};
  s.webhookUrl = FieldText(config.tail.webhookUrl, kChannelUrlSize);
  s.pushUrl = FieldText(config.tail.pushUrl, kChannelUrlSize);
  s.pushToken = FieldText(config.tail.pushToken, kChannelTokenSize);
  s.command = FieldText(config.tail.alertCommand, kChannelCommandSize);
  return s;
}

std::wstring ChannelSettingsProblem(Channel channel, const ChannelSettings& settings) {
  std::string why;
  if (channel == Channel::Command) {
    std::vector<std::string> words;
    if (!SplitCommandLine(settings.command, &words, &why))
      return LocFormat(sw::CHANNEL_COMMAND_BAD, why);
    if (words.empty()) return LocText(sw::CHANNEL_COMMAND_EMPTY);
    return std::wstring();
  }
  const std::string& text = channel == Channel::Webhook ? settings.webhookUrl : settings.pushUrl;
  Url url;
  if (!ParseUrl(text, &url, &why))
    return LocFormat(sw::CHANNEL_BAD_URL, UrlWithoutLogin(text), why);
  return std::wstring();
}

ChannelResult SendToChannel(Channel channel, const ChannelSettings& settings,
                            const ChannelAlert& alert, int timeoutMs) {
  switch (channel) {
    case Channel::Webhook: {
      HttpPost post;
      post.url = settings.webhookUrl;
      post.contentType = "application/json";
      post.body = AlertJson(alert);
      return PostTo(channel, post, timeoutMs);
    }
    case Channel::Push: {
      HttpPost post;
      post.url = settings.pushUrl;
      post.contentType = "text/plain; charset=utf-8";
      post.body = common::ToUtf8(AlertText(alert));
      // The title, priority and tags travel as headers, and the body holds only the message text.
      post.headers = {{"Title", HeaderText(common::ToUtf8(AlertTitle(alert)))},
                      {"Priority", std::to_string(AlertPriority(alert))},
                      {"Tags", AlertTags(alert)}};
      if (!settings.pushToken.empty())
        post.headers.emplace_back("Authorization", "Bearer " + settings.pushToken);
      return PostTo(channel, post, timeoutMs);
    }
    case Channel::Command:
      return RunHook(settings, alert, timeoutMs);
  }
  // Reached only for a value outside the enum: the result is then not delivered and has no error
  // text.
  return ChannelResult{};
}

std::vector<ChannelResult> SendToChannels(const ChannelSettings& settings,
                                          const ChannelAlert& alert, int timeoutMs) {
  std::vector<ChannelResult> results;
  for (Channel c : kChannels)
    if (settings.On(c)) results.push_back(ChannelResult{c, false, {}});
  std::vector<std::thread> threads;
  for (ChannelResult& r : results) {
    try {
      threads.emplace_back([&r, &settings, &alert, timeoutMs] {
        r = SendToChannel(r.channel, settings, alert, timeoutMs);
      });
    } catch (const std::system_error&) {
      // When a thread cannot be created, the send runs on this thread, so the channel is still
      // tried, only not in parallel.
      r = SendToChannel(r.channel, settings, alert, timeoutMs);  // no thread: here
    }
  }
  for (std::thread& t : threads) t.join();
  // Logging waits until every thread has been joined, so entries appear in channel order.
  for (const ChannelResult& r : results) LogChannelResult(r, alert);
  return results;
}

std::wstring ChannelName(Channel channel) {
  switch (channel) {
    case Channel::Webhook:
      return LocText(sw::CHANNEL_NAME_WEBHOOK);
    case Channel::Push:
      return LocText(sw::CHANNEL_NAME_PUSH);
    case Channel::Command:
      return LocText(sw::CHANNEL_NAME_COMMAND);
  }
  return std::wstring();
}

std::wstring ChannelStatusText(const ChannelResult& result) {
  return result.delivered
             ? LocFormat(sw::CHANNEL_SENT, ChannelName(result.channel))
             : LocFormat(sw::CHANNEL_FAILED, ChannelName(result.channel), result.error);
}

void LogChannelResult(const ChannelResult& result, const ChannelAlert& alert) {
  WriteDebugLog(FormatText(L"Alert channel %s, disk %d (%S): %s", ChannelName(result.channel),
                           alert.disk, LevelName(alert.level),
                           result.delivered ? std::wstring(L"sent") : result.error));
}

}  // namespace appcore
