// What may stand where a configuration or data file should: a FIFO, a
// folder, a link to /dev/zero and a file over the reader's bound. Every
// bounded reader must refuse each at once, saying what it is.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

struct OddFile {
  std::string path;
  std::string says;  // how the reason begins
};

// Makes the four in `folder` (the large one sparse, so it costs no disk).
inline std::vector<OddFile> MakeOddFiles(const std::string& folder, std::size_t bound) {
  namespace fs = std::filesystem;
  const std::string base = folder + "/odd-";
  mkfifo((base + "fifo").c_str(), 0600);
  fs::create_directory(base + "dir");
  fs::create_symlink("/dev/zero", base + "zero");
  std::ofstream(base + "big") << "x";
  fs::resize_file(base + "big", bound + 1);
  return {{base + "fifo", "is a FIFO, not a regular file"},
          {base + "dir", "is a folder, not a regular file"},
          {base + "zero", "is a character device, not a regular file"},
          {base + "big", "is larger than " + std::to_string(bound) + " bytes"}};
}

}  // namespace testutil
