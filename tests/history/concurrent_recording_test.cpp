// Recorders in several processes and threads appending to one drive's file
// at once: every set arrives and the file stays valid.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/smart_info.h"
#include "history_test_support.h"

namespace {

using hwscope::CSMARTInfo;
using namespace historytest;

constexpr int kDev = 1;
constexpr char kSerial[] = "RACE-0001";

// The file ends with setsBefore + processes·threads·rounds sets.
struct Recorders {
  const char* name;
  int processes;
  int threads;      // per process
  int rounds;       // recordings per thread
  int setsBefore;   // already in the file; 0: no file yet
  int attributes;   // per set
};
// Lets gtest print a parameter by its name instead of raw bytes.
void PrintTo(const Recorders& r, std::ostream* os) { *os << r.name; }

class ConcurrentRecording : public ::testing::TestWithParam<Recorders> {
 protected:
  void SetUp() override {
    // Each parameter uses its own folder, so instances never share a history file.
    clock_ = InstallClock(1700000000);
    folder_ = UseFreshHistoryFolder(std::string("race-") + GetParam().name);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path File() const { return folder_ / (std::string(kSerial) + ".bin"); }

  // An engine with the drive whose attribute 1 has `raw` as its raw value.
  static std::unique_ptr<CSMARTInfo> Engine(int attributes) {
    auto engine = std::make_unique<CSMARTInfo>();
    // Every engine attaches the same serial, so all recorders append to one file named after it.
    AttachDevice(*engine, kDev, 2, kSerial);
    SetRaw(*engine, attributes, 0);
    return engine;
  }
  static void SetRaw(CSMARTInfo& engine, int attributes, std::uint64_t raw) {
    std::vector<AtaAttribute> attrs;
    // Attribute ids run from 1 to `attributes`. Only attribute 1 carries the mark, and every other
    // attribute has raw 7.
    for (int i = 0; i < attributes; ++i) attrs.push_back({i + 1, 100, 90, i == 0 ? raw : 7, 10});
    SetAtaAttributes(engine, kDev, attrs);
  }
  // Marks every set by its writer: process, thread and round.
  static std::uint64_t Mark(int process, int thread, int round) {
    // For example, process 2, thread 1, round 4 gives 2001005. Marks stay unique while threads and
    // rounds are below 1000. Process numbers start at 1, so every mark is at least 1000001 and
    // never collides with the pre-existing marks 1..setsBefore.
    return static_cast<std::uint64_t>(process) * 1000000 + static_cast<std::uint64_t>(thread) * 1000 +
           static_cast<std::uint64_t>(round) + 1;
  }

  // The recorders of one process, all in threads of their own; the number
  // of recordings that failed.
  static int RecordInThreads(int process, const Recorders& r) {
    // Each thread owns its own engine, so the contention is between engines sharing the file, not
    // inside one engine object.
    std::vector<std::unique_ptr<CSMARTInfo>> engines;
    for (int t = 0; t < r.threads; ++t) engines.push_back(Engine(r.attributes));
    std::vector<int> failed(static_cast<std::size_t>(r.threads), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < r.threads; ++t) {
      threads.emplace_back([&, t] {
        CSMARTInfo& engine = *engines[static_cast<std::size_t>(t)];
        for (int round = 0; round < r.rounds; ++round) {
          SetRaw(engine, r.attributes, Mark(process, t, round));
          // Counts each nonzero RecordTECData result as a failure.
          failed[static_cast<std::size_t>(t)] += engine.RecordTECData(kDev) != 0;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    int total = 0;
    for (int f : failed) total += f;
    return total;
  }

  std::shared_ptr<ClockSystem> clock_;
  std::filesystem::path folder_;
};

TEST_P(ConcurrentRecording, EverySetArrivesAndTheFileStaysValid) {
  const Recorders& r = GetParam();
  auto engine = Engine(r.attributes);
  std::vector<std::uint64_t> expected;
  for (int k = 0; k < r.setsBefore; ++k) {
    SetRaw(*engine, r.attributes, k + 1);
    ASSERT_EQ(engine->RecordTECData(kDev), 0);
    expected.push_back(static_cast<std::uint64_t>(k) + 1);
  }

  // The children wait at a pipe until all of them are there.
  int gate[2];
  // Each child blocks in read until end-of-file, which comes only when every copy of the write end
  // is closed. The children close theirs at once, and the parent closes its own after the last
  // fork, so all of them start recording together.
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 1; p <= r.processes; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      // _exit skips atexit handlers and gtest teardown in the child. The exit status tells the
      // parent whether any of its recordings failed.
      _exit(RecordInThreads(p, r) == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a recording failed";
  }
  for (int p = 1; p <= r.processes; ++p)
    for (int t = 0; t < r.threads; ++t)
      for (int round = 0; round < r.rounds; ++round) expected.push_back(Mark(p, t, round));

  int count = 0;
  // The parent's engine reads the file back after all children have exited.
  ASSERT_EQ(engine->GetTECDataSetCount(&count, kDev), 0);
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  std::vector<long long> ts(expected.size());
  std::vector<int> vs(expected.size()), ws(expected.size());
  std::vector<unsigned long long> raws(expected.size());
  // n goes in as the capacity of the four output arrays. Exporting attribute 1 puts the marks in
  // the raw column.
  unsigned n = static_cast<unsigned>(expected.size());
  ASSERT_EQ(engine->ExportTECData(ts.data(), vs.data(), ws.data(), raws.data(), &n, 1, kDev), 0);
  std::vector<std::uint64_t> got(raws.begin(), raws.end());
  // Writers interleave in no fixed order, so both lists are sorted before comparing. Any lost or
  // duplicated set still shows up as a difference.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // Nothing but the counted sets between header and footer.
  const std::string bytes = ReadFile(File());
  // The file size is a 12-byte header, plus 16 bytes and 10 per attribute for each set, plus a
  // 4-byte footer. For ProcessesOntoAnExistingFile: 12 + 203·(16+300) + 4 = 64164.
  EXPECT_EQ(bytes.size(), 12 + expected.size() * (16 + 10 * static_cast<std::size_t>(r.attributes)) + 4);
  // The footer must be the last thing written, with no partial set after it.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "LDMS");
}

INSTANTIATE_TEST_SUITE_P(
    History, ConcurrentRecording,
    ::testing::Values(Recorders{"ProcessesOntoAnExistingFile", 4, 1, 50, 3, 30},
                      Recorders{"ProcessesCreatingTheFile", 4, 1, 50, 0, 15},
                      Recorders{"ThreadsOfOneProcess", 1, 4, 50, 1, 30},
                      Recorders{"ThreadsInSeveralProcesses", 3, 3, 20, 0, 30}),
    [](const ::testing::TestParamInfo<Recorders>& info) { return std::string(info.param.name); });

}  // namespace
