// A history file stays bounded: past its limit the oldest sets are thinned
// to one a week, while every set of the last year and the newest ones stay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/history_format.h"
#include "history/history_reader.h"
#include "history/history_thinning.h"
#include "history/history_writer.h"

namespace {

namespace h = hwscope::history;

constexpr std::int64_t kNow = 1700000000;
constexpr std::int64_t kDay = 24 * 3600;

class HistoryThinning : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/history-thinning-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    path_ = folder_ + "/SERIAL.bin";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A file of sets at these times, each with one record whose raw value is
  // the set's number.
  void WriteSets(const std::vector<std::int64_t>& times) {
    std::string bytes = h::EncodeHeader(static_cast<std::uint32_t>(times.size()));
    for (std::size_t i = 0; i < times.size(); ++i) bytes += Set(times[i], i);
    bytes.append(h::kFooter, h::kFooterSize);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  static h::SetHeader Header(std::int64_t time) {
    h::SetHeader header;
    header.recordCount = 1;
    header.time = time;
    return header;
  }
  static h::Record Numbered(std::uint64_t number) {
    h::Record record;
    record.id = 9;
    record.current = 100;
    record.raw = number;
    return record;
  }
  static std::string Set(std::int64_t time, std::uint64_t number) {
    const h::Record record = Numbered(number);
    return h::EncodeSet(Header(time), &record, 1);
  }
  int Append(std::int64_t time, std::uint64_t number) {
    const h::Record record = Numbered(number);
    return h::AppendSet(path_, Header(time), &record, 1, "test");
  }
  // (time, number) of every set, read as the exports read them.
  std::vector<std::pair<std::int64_t, std::uint64_t>> ReadBack() {
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    h::HistoryReader reader;
    EXPECT_EQ(reader.Open(path_, "test"), 0);
    reader.Walk(
        reader.SetCount(),
        [&](const h::SetView& set) {
          h::Record r;
          bool found = false;
          const int rc = reader.FindRecord(set, 9, &r, &found);
          out.emplace_back(set.header.time, found ? r.raw : ~0ull);
          return rc;
        },
        nullptr);
    return out;
  }
  std::string folder_;
  std::string path_;
};

// Below the limit nothing goes.
TEST_F(HistoryThinning, SmallFilesKeepEverySet) {
  std::vector<std::int64_t> times;
  for (std::uint32_t i = 0; i < h::kThinAboveSets - 1; ++i)
    times.push_back(kNow - 3000 * kDay + i * 3600);
  WriteSets(times);
  ASSERT_EQ(Append(kNow, 99999), 0);
  EXPECT_EQ(ReadBack().size(), h::kThinAboveSets);
}

// Five years of a set every two hours: the last year stays whole, the years
// before keep one set a week, and the file stays valid with the new set last.
TEST_F(HistoryThinning, OldSetsAreThinnedAndTheLastYearKept) {
  std::vector<std::int64_t> times;
  for (std::int64_t t = kNow - 5 * 365 * kDay; t < kNow; t += 2 * 3600) times.push_back(t);
  ASSERT_GT(times.size(), h::kThinAboveSets);
  WriteSets(times);
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ASSERT_EQ(Append(kNow, 99999), 0);
  const auto sets = ReadBack();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back(), std::make_pair(kNow, std::uint64_t{99999}));
  // Sets of the last year, and the newest ones, all stay; of the others no
  // two lie within a week, and no week goes without one.
  const std::size_t newestFrom = times.size() + 1 - h::kKeepNewestSets;
  std::vector<std::uint64_t> numbers;
  for (const auto& set : sets) numbers.push_back(set.second);
  std::size_t at = 0;
  std::int64_t previousOld = -1;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const bool mustStay = times[i] >= kNow - h::kKeepAllSeconds || i >= newestFrom;
    const bool stayed = at < numbers.size() && numbers[at] == i;
    if (stayed) ++at;
    if (mustStay) {
      EXPECT_TRUE(stayed) << "set " << i;
    } else if (stayed) {
      if (previousOld >= 0) {
        EXPECT_GE(times[i] - previousOld, h::kThinnedSpacingSeconds) << "set " << i;
        EXPECT_LE(times[i] - previousOld, h::kThinnedSpacingSeconds + 7200) << "set " << i;
      }
      previousOld = times[i];
    }
  }
  EXPECT_EQ(at + 1, numbers.size());  // and the new set
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_LT(after.st_size, before.st_size / 2);
  EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
  // Recording goes on appending to the thinned file.
  ASSERT_EQ(Append(kNow + 60, 100000), 0);
  EXPECT_EQ(ReadBack().back(), std::make_pair(kNow + 60, std::uint64_t{100000}));
}

// Sets recorded faster than the last year can hold: the newest ones stay
// whatever their age.
TEST_F(HistoryThinning, TheNewestSetsStayWhateverTheirAge) {
  const std::vector<std::int64_t> old = [] {
    std::vector<std::int64_t> t;
    for (std::uint32_t i = 0; i < h::kThinAboveSets + 500; ++i)
      t.push_back(kNow - 3 * 365 * kDay + i * 60);  // one a minute, three years ago
    return t;
  }();
  const std::vector<bool> keep = h::SetsToKeep(old, kNow);
  std::size_t kept = 0;
  for (bool k : keep) kept += k ? 1 : 0;
  for (std::size_t i = old.size() - h::kKeepNewestSets; i < old.size(); ++i) EXPECT_TRUE(keep[i]);
  EXPECT_LE(kept, h::kKeepNewestSets + 5u);
}

}  // namespace
