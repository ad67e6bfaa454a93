// The settings record by name, for the command line (`spindlewatch
// --setting NAME[=VALUE]`): each field an admin may read or change without
// the window, with the same checks the dialogs make.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/app_config.h"

namespace appcore {

struct NamedSetting {
  const char* name;
  const char* values;  // what a value looks like, for --help and errors
  const char* about;   // one line
  std::function<std::string(const AppConfig&)> get;
  // Sets the field from text; false (record unchanged) when the text is
  // not a value of this setting.
  std::function<bool(AppConfig*, const std::string&)> set;
  bool secret = false;  // never printed; "-" reads the value from standard input
};

// Every named setting, in the order they are listed.
const std::vector<NamedSetting>& NamedSettings();
const NamedSetting* FindNamedSetting(const std::string& name);

// Runs the requests of one command line against the settings file at
// ConfigFilePath(): "NAME" prints "NAME=VALUE", "NAME=VALUE" changes the
// field, "" prints every setting. Changes are saved once, after every
// request was checked; nothing is saved when one fails. "-" as the value
// of a secret reads it from standard input. Messages go to out and err.
// Returns 0 done, 1 the file could not be read or written, 2 an unknown
// name or a bad value.
int RunSettingRequests(const std::vector<std::string>& requests, std::FILE* out,
                       std::FILE* err);

}  // namespace appcore
