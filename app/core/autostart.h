// Starting in the tray at login is each user's own choice: the setting
// writes or removes the user's autostart entry (freedesktop autostart,
// $XDG_CONFIG_HOME/autostart), never one for every user of the machine.
#pragma once

#include <string>

namespace appcore {

// $XDG_CONFIG_HOME/autostart/spindlewatch-tray.desktop (default ~/.config).
std::string AutostartEntryPath(const char* xdgConfigHome, const char* home);

// The entry's text: the program started with -m.
std::string AutostartEntryText(const std::string& program);

// Writes the entry (on) or removes it (off) for this user; the program is
// the one running. False with the reason when the file cannot be written.
bool SyncAutostartEntry(bool on, std::string* error);

}  // namespace appcore
