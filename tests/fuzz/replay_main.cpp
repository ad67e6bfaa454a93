// Replays the inputs a fuzz target keeps, its seed corpus and every crash
// input found so far, through the target's entry point. Built with the
// normal compiler, so the regressions run without clang.
//
// Usage: <target> [gtest options] corpus-dir [crash-dir ...]; a missing
// crash directory is empty, a missing or empty corpus is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> g_folders;

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzReplay, SeedCorpusIsThere) {
  ASSERT_FALSE(g_folders.empty()) << "no corpus folder given";
  EXPECT_FALSE(FilesIn(g_folders.front()).empty()) << g_folders.front() << " holds no inputs";
}

TEST(FuzzReplay, EveryKeptInputIsHandled) {
  for (const fs::path& folder : g_folders) {
    for (const fs::path& file : FilesIn(folder)) {
      SCOPED_TRACE(file.string());
      const std::string bytes = ReadAll(file);
      // A fault shows as a crash, an abort or an exception escaping here.
      EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) g_folders.emplace_back(argv[i]);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  return RUN_ALL_TESTS();
}
