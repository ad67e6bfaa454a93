// A folder of the fuzz target's own for the files it feeds to a parser: on
// tmpfs when there is one (writes cost nothing there), named after the
// process, and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline const std::filesystem::path& ScratchFolder(const char* name) {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::filesystem::path* folder = [name] {
    auto* f = new std::filesystem::path(
        std::filesystem::path(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") /
        (std::string(name) + "-" + std::to_string(getpid())));
    std::error_code ec;
    std::filesystem::create_directories(*f, ec);
    if (ec) std::abort();
    return f;
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }) == 0;
  (void)removedAtExit;
  return *folder;
}

}  // namespace fuzz
