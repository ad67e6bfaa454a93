// The library's layering, read from its sources: the log writer sits at the
// bottom and reaches no engine header, and nothing in the library (its
// command-line tool aside) includes the app or the health floor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(ENGINE_FIXTURE_DIR) / ".." / ".." / "..";

std::vector<std::string> QuotedIncludes(const fs::path& file) {
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, include)) found.push_back(m[1]);
  return found;
}

// Where a quoted include is found, as the library's targets see it.
fs::path Resolve(const fs::path& from, const std::string& name) {
  for (const fs::path& dir : {from.parent_path(), kRoot / "library", kRoot / "library/include",
                              kRoot / "common/include", kRoot / "platform/include"}) {
    const fs::path p = dir / name;
    if (fs::exists(p)) return fs::canonical(p);
  }
  return {};
}

// Every header a file reaches, following quoted includes.
std::set<std::string> Reached(const fs::path& start) {
  std::set<std::string> seen;
  std::vector<fs::path> todo{fs::canonical(start)};
  while (!todo.empty()) {
    const fs::path file = todo.back();
    todo.pop_back();
    for (const std::string& name : QuotedIncludes(file)) {
      const fs::path p = Resolve(file, name);
      if (p.empty() || !seen.insert(fs::relative(p, fs::canonical(kRoot)).string()).second)
        continue;
      todo.push_back(p);
    }
  }
  return seen;
}

TEST(Layering, LogWriterIncludesNoEngineHeader) {
  const char* engine[] = {"library/engine/",      "library/acquisition/", "library/transport/",
                          "library/commands/",    "library/history/",     "library/report/",
                          "library/estimation/",  "library/enumeration/", "library/naming/",
                          "library/client/",      "library/frame/library_state.h"};
  for (const char* file : {"library/frame/log.h", "library/frame/log.cpp"}) {
    for (const std::string& header : Reached(kRoot / file))
      for (const char* prefix : engine)
        EXPECT_NE(header.rfind(prefix, 0), 0u) << file << " reaches " << header;
  }
}

TEST(Layering, LibraryIncludesNoAppOrHealthHeader) {
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / "library")) {
    const std::string path = entry.path().generic_string();
    if (!entry.is_regular_file() || path.find("/library/tools/") != std::string::npos) continue;
    for (const std::string& name : QuotedIncludes(entry.path())) {
      EXPECT_NE(name.rfind("app/", 0), 0u) << path << " includes " << name;
      EXPECT_NE(name.rfind("core/", 0), 0u) << path << " includes " << name;
      EXPECT_NE(name.rfind("ui/", 0), 0u) << path << " includes " << name;
      EXPECT_NE(name.rfind("health/", 0), 0u) << path << " includes " << name;
    }
  }
}

}  // namespace
