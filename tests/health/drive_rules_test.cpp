// drives.conf: the parser, the precedence of lines and files, the bounded
// read and the atomic rewrite of the user's file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "health/drive_rules.h"

namespace {

namespace fs = std::filesystem;

// Owns a fresh, uniquely named folder under /tmp for one test and deletes it with everything in it
// when the object goes out of scope, so tests never see each other's files.
class Folder {
 public:
  Folder() {
    // mkdtemp fills in the XXXXXX in place and creates the folder, so the pattern has to be a
    // writable array rather than a string literal.
    char pattern[] = "/tmp/drive_rules_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The temporary stream is flushed and closed at the end of this statement, so a following Load
  // or Read sees the whole text.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

TEST(DriveRules, Lines) {
  // Good cases give the expected kind and the normalised name: keywords match in any case, names
  // are lowercased with spaces turned into underscores, a trailing # note is dropped, and a
  // leading tab or trailing CR is tolerated.
  const struct {
    const char* line;
    bool good;
    health::RuleKind kind;
    const char* what;
  } cases[] = {
      {"* 5 ignore", true, health::RuleKind::Ignore, "5"},
      {"HY7K2T0A83F1 197 accept 12   # old damage", true, health::RuleKind::Accept, "197"},
      {"SER 198 limit 1 10", true, health::RuleKind::Limit, "198"},
      {"SER 198 LIMIT 1", true, health::RuleKind::Limit, "198"},
      {"SER Media and Data Integrity Errors accept 2", true, health::RuleKind::Accept,
       "media_and_data_integrity_errors"},
      {"SER media_and_data_integrity_errors limit 4", true, health::RuleKind::Limit,
       "media_and_data_integrity_errors"},
      {"* Temperature level 55.5", true, health::RuleKind::Level, "temperature"},
      {"* error_log accept 3", true, health::RuleKind::Accept, "error_log"},
      {"\t* 5 ignore\r", true, health::RuleKind::Ignore, "5"},
      {"* 5", false, {}, ""},
      {"5 ignore", false, {}, ""},
      {"* 5 accept", false, {}, ""},
      {"* 5 accept -1", false, {}, ""},
      {"* 5 accept 1 2", false, {}, ""},
      {"* 5 accept 99999999999999999999999", false, {}, ""},
      {"* 5 limit 9 3", false, {}, ""},
      {"* 5 ignore now", false, {}, ""},
      {"* 197 level 50", false, {}, ""},
      {"* temperature accept 3", false, {}, ""},
      {"* temperature level 900", false, {}, ""},
      {"* temperature level nan", false, {}, ""},
      {"* ___ ignore", false, {}, ""},
      {"\xff\xfe 5 ignore", false, {}, ""},
  };
  for (const auto& c : cases) {
    health::DriveRules rules;
    std::vector<health::RuleProblem> problems;
    rules.Parse(std::string("# comment\n\n") + c.line + "\n", "/etc/x.conf", &problems);
    if (c.good) {
      ASSERT_EQ(rules.All().size(), 1u) << c.line;
      EXPECT_TRUE(problems.empty()) << c.line;
      EXPECT_EQ(rules.All()[0].kind, c.kind) << c.line;
      EXPECT_EQ(rules.All()[0].what, c.what) << c.line;
      EXPECT_EQ(rules.All()[0].line, 3) << c.line;
    } else {
      EXPECT_TRUE(rules.All().empty()) << c.line;
      ASSERT_EQ(problems.size(), 1u) << c.line;
      // rfind with position 0 only tests whether the text starts with "path:line: ".
      EXPECT_EQ(problems[0].Text().rfind("/etc/x.conf:3: ", 0), 0u) << problems[0].Text();
    }
  }
}

// The admin's file first, the user's after it: of the lines for one drive
// and value the last wins, whichever names the drive or *.
TEST(DriveRules, FilesInOrderLaterLineWins) {
  Folder etc, home;
  etc.Write("drives.conf", "* 197 ignore\nSER1 5 limit 3 9\n");
  home.Write("drives.conf", "SER1 197 accept 4\nbad line here\n* 5 accept 1\n");
  health::DriveRules rules;
  std::vector<health::RuleProblem> problems;
  // Load order matters because a later line overrides an earlier one. SER1 197 gets Accept from
  // the user's file, SER2 197 falls back to the admin's "*" Ignore, and SER1 5 becomes Accept
  // because the user's "*" line comes after the admin's SER1 line.
  rules.Load(etc.File("drives.conf"), &problems);
  rules.Load(home.File("drives.conf"), &problems);
  rules.Load(home.File("missing.conf"), &problems);  // no file: no problem
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text().rfind(home.File("drives.conf") + ":2: ", 0), 0u) << problems[0].Text();
  EXPECT_EQ(rules.Find(L"SER1", "197")->kind, health::RuleKind::Accept);
  EXPECT_EQ(rules.Find(L"SER2", "197")->kind, health::RuleKind::Ignore);
  EXPECT_EQ(rules.Find(L"SER1", "5")->kind, health::RuleKind::Accept);
  EXPECT_EQ(rules.Find(L"SER1", "198"), nullptr);
}

// A drives.conf that is a folder, too large, a FIFO or a link to /dev/zero
// is refused at once, with a problem naming the file and why.
TEST(DriveRules, OnlyBoundedRegularFiles) {
  Folder f;
  fs::create_directory(f.File("dir.conf"));
  // The expected message below reads 1048576, so these cases assume kMaxFileBytes has that value.
  f.Write("big.conf", std::string(health::DriveRules::kMaxFileBytes + 1, '#'));
  ASSERT_EQ(mkfifo(f.File("fifo.conf").c_str(), 0600), 0);
  // The type check has to follow the link to the device it names, since reading /dev/zero would
  // never end.
  fs::create_symlink("/dev/zero", f.File("zero.conf"));
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"dir.conf", "is a folder, not a regular file"},
      {"big.conf", "is larger than 1048576 bytes"},
      {"fifo.conf", "is a FIFO, not a regular file"},
      {"zero.conf", "is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    health::DriveRules rules;
    std::vector<health::RuleProblem> problems;
    // Opening a FIFO for reading waits for a writer, so timing Load catches a check made only
    // after an open.
    const auto start = std::chrono::steady_clock::now();
    rules.Load(f.File(c.name), &problems);  // a fifo must not block
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_EQ(problems[0].Text().rfind(f.File(c.name) + ":0: " + c.why, 0), 0u) << problems[0].Text();
    EXPECT_TRUE(rules.Empty()) << c.name;
    // Setting a rule does not write over what could not be read.
    std::string error;
    // The rule setter must refuse with the same reason instead of replacing the path with a new
    // file.
    EXPECT_FALSE(health::SetUserRule(f.File(c.name), L"SER1", "197", "ignore", "", &error)) << c.name;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// Writing a rule keeps the file's other lines and notes and replaces the
// drive's earlier line for the value.
TEST(DriveRules, SetUserRuleRewritesTheFile) {
  Folder f;
  // The spindlewatch folder does not exist yet, so SetUserRule has to create it.
  const std::string path = f.File("spindlewatch/drives.conf");  // the folder is made
  std::string error;
  ASSERT_TRUE(health::SetUserRule(path, L"SER1", "197", "accept 3", "Pending", &error)) << error;
  ASSERT_TRUE(health::SetUserRule(path, L"SER2", "197", "ignore", "", &error)) << error;
  // Replacing SER1's 197 line removes its old line and the "Pending" note along with it, and
  // writes the new line at the end, after SER2's.
  ASSERT_TRUE(health::SetUserRule(path, L"SER1", "197", "limit 5 20", "", &error)) << error;
  EXPECT_EQ(f.Read("spindlewatch/drives.conf"), "SER2 197 ignore\nSER1 197 limit 5 20\n");
  // A serial is one field of the line, so an empty one or one containing a space is refused.
  EXPECT_FALSE(health::SetUserRule(path, L"", "197", "ignore", "", &error));
  EXPECT_FALSE(health::SetUserRule(path, L"TWO WORDS", "197", "ignore", "", &error));
  health::DriveRules rules;
  std::vector<health::RuleProblem> problems;
  rules.Load(path, &problems);
  EXPECT_TRUE(problems.empty());
  // In "limit 5 20" the second number is the one stored as failAbove.
  EXPECT_EQ(rules.Find(L"SER1", "197")->failAbove, 20u);
}

}  // namespace
