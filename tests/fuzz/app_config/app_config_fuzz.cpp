// Feeds arbitrary bytes as the settings file to the loader, and the same
// bytes as a typed warning level. A file that is not ours gives exactly the
// defaults; a loaded record must be usable as it is (terminated texts, sane
// levels, a known action) and survive a save and a second load unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "scratch_folder.h"

namespace {

using appcore::AppConfig;
using appcore::FieldText;
using appcore::kAddressSize;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckUsable(const AppConfig& r) {
  for (const auto& recipient : r.recipients) Check(std::memchr(recipient, 0, kAddressSize) != nullptr);
  for (const char* field : {r.fromAddress, r.smtpServer, r.smtpUser, r.smtpPassword})
    Check(std::memchr(field, 0, kAddressSize) != nullptr);
  Check(appcore::IsSaneWarningLevel(r.warnLevelC, false));
  Check(appcore::IsSaneWarningLevel(r.warnLevelF, true));
  Check(r.tecAction <= 2);
  Check(appcore::RecipientCount(r) <= appcore::kMaxRecipients);
}

// What a user sees of a record: equal after a save and a load.
void CheckSameSettings(const AppConfig& a, const AppConfig& b) {
  for (int i = 0; i < appcore::kMaxRecipients; ++i)
    Check(FieldText(a.recipients[i], kAddressSize) == FieldText(b.recipients[i], kAddressSize));
  Check(FieldText(a.fromAddress, kAddressSize) == FieldText(b.fromAddress, kAddressSize));
  Check(FieldText(a.smtpServer, kAddressSize) == FieldText(b.smtpServer, kAddressSize));
  Check(FieldText(a.smtpUser, kAddressSize) == FieldText(b.smtpUser, kAddressSize));
  Check(FieldText(a.smtpPassword, kAddressSize) == FieldText(b.smtpPassword, kAddressSize));
  Check(std::memcmp(&a.warnLevelC, &b.warnLevelC, sizeof a.warnLevelC) == 0);
  Check(std::memcmp(&a.warnLevelF, &b.warnLevelF, sizeof a.warnLevelF) == 0);
  Check(a.temperatureUnit == b.temperatureUnit && a.tecAction == b.tecAction &&
        a.autoRefresh == b.autoRefresh && a.autoRefreshMinutes == b.autoRefreshMinutes &&
        a.recordSmart == b.recordSmart && a.smtpPort == b.smtpPort && a.smtpAuth == b.smtpAuth &&
        a.minimizeToTray == b.minimizeToTray &&
        a.activityRefreshSeconds == b.activityRefreshSeconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (fuzz::ScratchFolder("fuzz-config") / "Spindlewatch.cfg").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  appcore::State().configPath = common::FromUtf8(path);
  static AppConfig first, second;
  const int loaded = appcore::LoadConfig(&first);
  Check(loaded == 1 || loaded == appcore::kConfigNotOurs);
  CheckUsable(first);
  if (loaded == 1) {
    // A file not ours is never written over; one of ours survives a save.
    Check(appcore::SaveConfig(first) == 1);
    Check(appcore::LoadConfig(&second) == 1);
    CheckSameSettings(first, second);
  } else {
    AppConfig defaults;
    appcore::SetConfigDefaults(&defaults);
    Check(std::memcmp(&first, &defaults, sizeof defaults) == 0);
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool fahrenheit : {false, true}) {
    float level = NAN;
    if (appcore::ParseWarningLevel(text, ',', fahrenheit, &level))
      Check(appcore::IsSaneWarningLevel(level, fahrenheit));
  }
  return 0;
}
