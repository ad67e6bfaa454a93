// The history file: layout, the readers' results, rejected files and bad
// input that must neither crash nor change the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/smart_info.h"
#include "hwscope/hwscope.h"
#include "history/history_format.h"
#include "history_test_support.h"

namespace {

using hwscope::CSMARTInfo;
using hwscope::history::Record;
using namespace historytest;

// Device index used by most tests. SetUp attaches it on drive row 2 with the serial "  WD-123  ",
// which names the file WD-123.bin that File() returns, without the surrounding spaces.
constexpr int kDev = 3;

// Each test gets a fixed clock, its own empty history folder named after the test, and one ATA
// device with 30 attributes. TearDown deletes the folder, so no file carries over from one test to
// the next.
class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = InstallClock(1700000000);
    folder_ = UseFreshHistoryFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    AttachDevice(engine_, kDev, 2, "  WD-123  ");
    std::vector<AtaAttribute> attrs;
    // Attribute i+1 gets current 100-i, worst 90-i, raw 0x010203040506+i and threshold 10. For
    // example id 30 (i = 29) has current 71, worst 61 and raw 0x010203040523; the tests check
    // values derived this way.
    for (int i = 0; i < 30; ++i) attrs.push_back({i + 1, 100 - i, 90 - i, 0x010203040506ull + i, 10});
    SetAtaAttributes(engine_, kDev, attrs);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path File() const { return folder_ / "WD-123.bin"; }

  // Shared with the installed clock, so assigning clock_->now changes the time that the next
  // recording stores.
  std::shared_ptr<ClockSystem> clock_;
  std::filesystem::path folder_;
  CSMARTInfo engine_;
};

TEST_F(HistoryFile, FirstRecordingWritesTheLayoutAndTheSecondAppends) {
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  std::string bytes = ReadFile(File());
  // 332 = 12-byte file header (magic, version, set count) + 16-byte set header + 30 records of 10
  // bytes + 4-byte footer.
  ASSERT_EQ(bytes.size(), 332u);
  EXPECT_EQ(bytes.substr(0, 4), "SMDL");
  // Version 1, then a set count of 1, both as little-endian 32-bit words.
  EXPECT_EQ(bytes.substr(4, 8), std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8));
  // Set header: 30 records, the clock's time, driver version 1 revision 2.
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x1e\x00\x00\x00", 4));
  EXPECT_EQ(hwscope::history::GetU64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 16),
            1700000000u);
  // Byte 24 holds the driver version and byte 25 the revision; both come from the version fields
  // that AttachDevice sets.
  EXPECT_EQ(bytes.substr(24, 4), std::string("\x01\x02\x00\x00", 4));
  // First record: id 1, current 100, raw bytes in order, worst 90, zero.
  EXPECT_EQ(bytes.substr(28, 10), std::string("\x01\x64\x06\x05\x04\x03\x02\x01\x5a\x00", 10));
  EXPECT_EQ(bytes.substr(328), "LDMS");

  // Moves the clock 600 seconds ahead so the second set's time differs from the first set's.
  clock_->now = 1700000600;
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  bytes = ReadFile(File());
  // 648 = 332 + 316. The second set (16 + 300 bytes) starts where the footer was, and a new footer
  // follows it.
  ASSERT_EQ(bytes.size(), 648u);
  // The set count at offset 8 is rewritten in place and goes to 2.
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes.substr(328, 4), std::string("\x1e\x00\x00\x00", 4));  // old footer overwritten
  EXPECT_EQ(bytes.substr(644), "LDMS");

  int count = 0;
  ASSERT_EQ(engine_.GetTECDataSetCount(&count, kDev), 0);
  EXPECT_EQ(count, 2);
  long long t = 0;
  int value = 0, worst = 0;
  unsigned long long raw = 0;
  // Index 1 is the second set and attribute 30 is its last record: current 100-29 = 71, worst
  // 90-29 = 61.
  ASSERT_EQ(engine_.GetTECDataAtIndex(&t, &value, &worst, &raw, 1, 30, kDev), 0);
  EXPECT_EQ(t, 1700000600);
  EXPECT_EQ(value, 71);
  EXPECT_EQ(worst, 61);
  EXPECT_EQ(raw, 0x010203040506ull + 29);
}

TEST_F(HistoryFile, DeviceWithoutAttributesRecordsNothing) {
  SetAtaAttributes(engine_, kDev, {});
  // A device with no attributes answers -20001 and no file is created.
  EXPECT_EQ(engine_.RecordTECData(kDev), -20001);
  EXPECT_FALSE(std::filesystem::exists(File()));

  SetAtaAttributes(engine_, kDev, {{5, 100, 100, 0, 10}});
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  std::string before = ReadFile(File());
  SetAtaAttributes(engine_, kDev, {});
  // The same code comes back when a file already exists, and that file keeps its one set byte for
  // byte.
  EXPECT_EQ(engine_.RecordTECData(kDev), -20001);
  EXPECT_EQ(ReadFile(File()), before);
}

TEST_F(HistoryFile, InvalidDeviceIsRefusedBeforeAnyFile) {
  // Devices 7 and 150 were never attached. They are refused with -1000, and nothing is created in
  // the folder.
  EXPECT_EQ(engine_.RecordTECData(7), -1000);
  int count = 0;
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, 150), -1000);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(HistoryFile, ReadersWithoutAFileAnswerNoHistory) {
  // The outputs start nonzero. Without a history file every reader answers -20004.
  int count = 7;
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -20004);
  long long t = 1;
  int v = 1, w = 1;
  unsigned long long r = 1;
  EXPECT_EQ(engine_.GetTECDataAtIndex(&t, &v, &w, &r, 0, 1, kDev), -20004);
  unsigned capacity = 4;
  long long ts[4];
  int vs[4], ws[4];
  unsigned long long rs[4];
  EXPECT_EQ(engine_.ExportTECData(ts, vs, ws, rs, &capacity, 1, kDev), -20004);
}

// Each case: how the bytes of a valid three-set file are spoiled, and what
// every operation (the three readers and recording) must answer.
struct Rejection {
  const char* name;
  std::size_t offset;  // from the start; SIZE_MAX-k means k from the end
  char byte;
  // The code that each of the four operations must return for this case.
  int code;
};

class HistoryRejection : public HistoryFile, public ::testing::WithParamInterface<Rejection> {};

TEST_P(HistoryRejection, EveryOperationRejectsAndLeavesTheFile) {
  for (int i = 0; i < 3; ++i) {
    clock_->now += 600;
    ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  }
  std::string bytes = ReadFile(File());
  const Rejection& c = GetParam();
  // An offset above the file size counts from the end: SIZE_MAX-k maps to size-1-k. The three-set
  // file is 12 + 3*316 + 4 = 964 bytes, so SIZE_MAX picks byte 963 and SIZE_MAX-3 picks byte 960,
  // the first footer byte.
  std::size_t at = c.offset > bytes.size() ? bytes.size() - (SIZE_MAX - c.offset) - 1 : c.offset;
  bytes[at] = c.byte;
  WriteFile(File(), bytes);

  int count = 0;
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), c.code);
  long long t;
  int v, w;
  unsigned long long r;
  EXPECT_EQ(engine_.GetTECDataAtIndex(&t, &v, &w, &r, 0, 1, kDev), c.code);
  std::vector<long long> ts(8);
  std::vector<int> vs(8), ws(8);
  std::vector<unsigned long long> rs(8);
  unsigned capacity = 8;
  EXPECT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &capacity, 1, kDev),
            c.code);
  EXPECT_EQ(engine_.RecordTECData(kDev), c.code);
  // A recording fails with the same code and must neither extend nor rewrite the spoiled file.
  EXPECT_EQ(ReadFile(File()), bytes);
}

// A bad magic (offset 0) or version (offset 4) answers -20002. A damaged footer answers -20003,
// whether the fault is its last byte or its first byte ('M' makes "MDMS").
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRejection,
    ::testing::Values(Rejection{"FirstByte", 0, 'X', -20002}, Rejection{"Version2", 4, 2, -20002},
                      Rejection{"LastByte", SIZE_MAX, 'X', -20003},
                      Rejection{"FooterFirstByte", SIZE_MAX - 3, 'M', -20003}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryFile, ExportNeedsRoomForEverySet) {
  for (int i = 0; i < 3; ++i) {
    clock_->now += 600;
    ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  }
  std::vector<long long> ts(3, -1);
  std::vector<int> vs(3, -1), ws(3, -1);
  std::vector<unsigned long long> rs(3, 7);
  unsigned capacity = 2;
  // The file holds three sets but there is room for only two. The call answers -2001, leaves
  // capacity at 2 and writes no output at all.
  EXPECT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &capacity, 2, kDev),
            -2001);
  EXPECT_EQ(capacity, 2u);
  EXPECT_EQ(ts, std::vector<long long>(3, -1));
  capacity = 3;
  ASSERT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &capacity, 2, kDev), 0);
  EXPECT_EQ(capacity, 3u);
  // Sets are exported oldest first. Attribute 2 is i = 1 in SetUp, so every set shows current 99
  // and worst 89.
  EXPECT_EQ(ts, (std::vector<long long>{1700000600, 1700001200, 1700001800}));
  EXPECT_EQ(vs, (std::vector<int>{99, 99, 99}));
  EXPECT_EQ(ws, (std::vector<int>{89, 89, 89}));
  EXPECT_EQ(rs[2], 0x010203040506ull + 1);
}

TEST_F(HistoryFile, SetsWithoutTheAttributeExportAsZeroAndIndexPastTheEndIsZero) {
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  // From here on the device reports only attribute 9, so the second set holds a single record.
  SetAtaAttributes(engine_, kDev, {{9, 55, 44, 3, 0}});
  clock_->now += 10;
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  std::vector<long long> ts(2, -1);
  std::vector<int> vs(2, -1), ws(2, -1);
  std::vector<unsigned long long> rs(2, 7);
  unsigned capacity = 2;
  // Attribute 12 is in the first set only (current 100-11 = 89). The second set lacks it, so that
  // set's time and values are exported as 0 instead of keeping -1.
  ASSERT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &capacity, 12, kDev), 0);
  EXPECT_EQ(ts, (std::vector<long long>{1700000000, 0}));
  EXPECT_EQ(vs, (std::vector<int>{89, 0}));

  long long t = -1;
  int v = -1, w = -1;
  unsigned long long r = 9;
  // Index 2 is past the two sets. The call still succeeds and sets every output to zero.
  EXPECT_EQ(engine_.GetTECDataAtIndex(&t, &v, &w, &r, 2, 9, kDev), 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(engine_.GetTECDataAtIndex(&t, &v, &w, &r, 1, 9, kDev), 0);
  EXPECT_EQ(t, 1700000010);
  EXPECT_EQ(v, 55);
  EXPECT_EQ(w, 44);
  EXPECT_EQ(r, 3u);
}

// An NVMe device 4 on row 3, whose serial sits at identify offset 4. Its 15 values become records
// selected by their position in the list.
TEST_F(HistoryFile, NvmeAttributeIdSelectsByPosition) {
  CSMARTInfo engine;
  AttachDevice(engine, 4, 3, "NV-77", true);
  std::vector<std::uint64_t> values(15);
  for (int i = 0; i < 15; ++i) values[i] = 1000 + i;
  values[1] = 310;
  values[5] = 0x123456789ABCDEull;  // only the low 48 bits are kept
  SetNvmeValues(engine, 4, values);
  ASSERT_EQ(engine.RecordTECData(4), 0);
  std::string bytes = ReadFile(folder_ / "NV-77.bin");
  // 12-byte header + 16-byte set header + 15 records of 10 bytes + 4-byte footer.
  EXPECT_EQ(bytes.size(), 12u + 16 + 150 + 4);
  long long t;
  int v = -1, w = -1;
  unsigned long long raw = 0;
  ASSERT_EQ(engine.GetTECDataAtIndex(&t, &v, &w, &raw, 0, 1, 4), 0);
  // Attribute id 1 yields values[1]. NVMe records carry no current or worst value, so both read
  // back as 0.
  EXPECT_EQ(raw, 310u);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(w, 0);
  ASSERT_EQ(engine.GetTECDataAtIndex(&t, &v, &w, &raw, 0, 5, 4), 0);
  // values[5] keeps only its low 48 bits: 0x123456789ABCDE becomes 0x3456789ABCDE.
  EXPECT_EQ(raw, 0x3456789ABCDEull);
}

TEST_F(HistoryFile, SerialNumbersCannotLeaveTheFolder) {
  struct Case {
    const char* serial;
    const char* file;
  } cases[] = {{"../../etc/x", "..%2F..%2Fetc%2Fx.bin"},
               {"..", "...bin"},
               {"a\\b%c", "a%5Cb%25c.bin"},
               {"/abs", "%2Fabs.bin"}};
  // In the file names '/' becomes %2F, '\' becomes %5C and '%' becomes %25, and ".." gives
  // "...bin". Each case yields one plain name inside the folder that reads back with one set.
  for (const Case& c : cases) {
    CSMARTInfo engine;
    AttachDevice(engine, 1, 0, c.serial);
    SetAtaAttributes(engine, 1, {{5, 100, 100, 0, 10}});
    ASSERT_EQ(engine.RecordTECData(1), 0) << c.serial;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / c.file)) << c.serial;
    int count = 0;
    EXPECT_EQ(engine.GetTECDataSetCount(&count, 1), 0);
    EXPECT_EQ(count, 1);
  }
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder_)) files += e.is_regular_file();
  // Exactly one regular file per case, and no x.bin two levels up, shows that no serial led
  // outside the folder.
  EXPECT_EQ(files, std::size(cases));
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path().parent_path() / "etc" / "x.bin"));
}

TEST_F(HistoryFile, SomethingElseInTheFilesPlaceIsNotAFile) {
  // With a directory at the file's path, reading and recording both answer -5001 and leave the
  // directory in place.
  std::filesystem::create_directory(File());
  int count = 0;
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -5001);
  EXPECT_EQ(engine_.RecordTECData(kDev), -5001);
  EXPECT_TRUE(std::filesystem::is_directory(File()));
}

// Bad input: every reader answers a code, reads nothing outside the file,
// allocates nothing by the file's word, and leaves the file as it was.
class BadHistoryInput : public HistoryFile {
 protected:
  // Runs all readers and estimates; returns the export's result.
  int ReadAll(unsigned capacity = 16) {
    int count = 0;
    engine_.GetTECDataSetCount(&count, kDev);
    // Index 1000000 is far past any set. Only crashes, stray reads and file changes matter here,
    // so these readers' codes are ignored and only the export's code is returned.
    for (int index : {0, 1, 2, 1000000}) {
      long long t;
      int v, w;
      unsigned long long r;
      engine_.GetTECDataAtIndex(&t, &v, &w, &r, index, 1, kDev);
    }
    std::vector<long long> ts(capacity);
    std::vector<int> vs(capacity), ws(capacity);
    std::vector<unsigned long long> rs(capacity);
    unsigned n = capacity;
    int rc = engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &n, 1, kDev);
    long long a, b;
    int id;
    // The two estimates read the same file; their results are ignored as well.
    engine_.EstimateTECByAttributeID(&a, &b, 1, kDev);
    engine_.EstimateTEC(&a, &b, &id, kDev);
    return rc;
  }
};

TEST_F(BadHistoryInput, EveryTruncationIsAnsweredWithACode) {
  std::vector<Set> sets;
  // Going by the record bytes of kPartialSet, each record is given as id, current, raw, worst;
  // every set has two records.
  for (int i = 0; i < 3; ++i) sets.push_back({100 + i, {{1, 100, 5, 90}, {2, 50, 6, 40}}});
  const std::string whole = HistoryBytes(sets);
  // Each prefix, from the empty file up to one byte short of the whole, must make the export fail
  // and leave the prefix unchanged on disk.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    std::string cut = whole.substr(0, length);
    WriteFile(File(), cut);
    int rc = ReadAll();
    EXPECT_NE(rc, 0) << length;
    EXPECT_EQ(ReadFile(File()), cut) << length;
  }
}

// A header counting more sets than the file holds, as a recorder leaves it
// that raised the count and then failed to write its set: the readers show
// the complete sets, and a recording goes after the last of them, leaving
// the file a valid one with one set more.
struct CountAboveTheSets {
  const char* name;
  std::uint32_t count;     // in the header
  std::size_t complete;    // of the three sets, the ones before `partial`
  std::string partial;     // bytes between them and the footer
};
// Lets gtest print the parameter by its name instead of dumping its fields.
void PrintTo(const CountAboveTheSets& c, std::ostream* os) { *os << c.name; }

class CountAboveTheSetsTest : public BadHistoryInput,
                              public ::testing::WithParamInterface<CountAboveTheSets> {};

TEST_P(CountAboveTheSetsTest, ReadersShowTheCompleteSetsAndRecordingAppendsAfterThem) {
  const CountAboveTheSets& c = GetParam();
  std::vector<Set> sets;
  for (int i = 0; i < 3; ++i)
    sets.push_back({100 + i, {{1, static_cast<std::uint8_t>(100 - i), 5, 90}, {2, 50, 6, 40}}});
  // Keeps the first `complete` of the three sets, so the file's real sets always come first.
  sets.resize(c.complete);
  std::string bytes = HistoryBytes(sets);
  // Inserts the partial bytes just before the 4-byte footer, then overwrites the header's set
  // count at offset 8 with the larger value.
  bytes.insert(bytes.size() - 4, c.partial);
  hwscope::history::PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 8, c.count);
  WriteFile(File(), bytes);

  int count = -1;
  ASSERT_EQ(engine_.GetTECDataSetCount(&count, kDev), 0);
  EXPECT_EQ(count, static_cast<int>(c.complete));
  std::vector<long long> ts(4, -1);
  std::vector<int> vs(4, -1), ws(4, -1);
  std::vector<unsigned long long> rs(4, 1);
  unsigned n = 4;
  ASSERT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &n, 1, kDev), 0);
  // The export reports the number of complete sets, not the count in the header.
  ASSERT_EQ(n, c.complete);
  for (std::size_t k = 0; k < c.complete; ++k) {
    EXPECT_EQ(ts[k], sets[k].time) << k;
    EXPECT_EQ(vs[k], sets[k].records[0].current) << k;
  }
  long long t = -1;
  int v = -1, w = -1;
  unsigned long long r = 1;
  // The index just past the complete sets is answered like any index past the end: success with a
  // zero time.
  EXPECT_EQ(engine_.GetTECDataAtIndex(&t, &v, &w, &r, static_cast<int>(c.complete), 1, kDev), 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(ReadFile(File()), bytes);  // reading changes nothing

  // The recording leaves exactly what it leaves on a clean file of the
  // complete sets.
  WriteFile(File(), HistoryBytes(sets));
  // Both recordings run at the same clock time with the same attributes, so identical results show
  // that the partial bytes were dropped and the count came out as complete + 1.
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  const std::string expected = ReadFile(File());
  WriteFile(File(), bytes);
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  EXPECT_EQ(ReadFile(File()), expected);
  ASSERT_EQ(engine_.GetTECDataSetCount(&count, kDev), 0);
  EXPECT_EQ(count, static_cast<int>(c.complete) + 1);
}

// Part of a set: its header (2 records) and its first record, or less.
const std::string kPartialSet = std::string("\x02\x00\x00\x00", 4) + std::string(12, '\x07') +
                                std::string("\x01\x63\x05\x00\x00\x00\x00\x00\x5a\x00", 10);

// substr(0, 7) stops inside the set header's time field. substr(0, 20) is the whole 16-byte set
// header plus 4 bytes of its record. The largest counts must still yield just the complete sets.
INSTANTIATE_TEST_SUITE_P(
    BadHistoryInput, CountAboveTheSetsTest,
    ::testing::Values(
        CountAboveTheSets{"OneAboveNothingWritten", 4, 3, ""},
        CountAboveTheSets{"TwoAboveNothingWritten", 5, 3, ""},
        CountAboveTheSets{"OneAboveWithPartOfASet", 4, 3, kPartialSet},
        CountAboveTheSets{"OneAboveWithPartOfASetHeader", 4, 3, kPartialSet.substr(0, 7)},
        CountAboveTheSets{"FarAboveTheSets", 0xFFFFFFF0u, 3, ""},
        CountAboveTheSets{"LargestCount", 0xFFFFFFFFu, 3, kPartialSet.substr(0, 20)},
        CountAboveTheSets{"FirstSetNeverWritten", 1, 0, kPartialSet},
        CountAboveTheSets{"OneSetOfTwo", 2, 1, ""}),
    [](const ::testing::TestParamInfo<CountAboveTheSets>& info) { return std::string(info.param.name); });

TEST_F(BadHistoryInput, CutSetClaimingMoreRecordsThanASetHoldsIsDamage) {
  // Not what a failed append leaves: nothing is dropped, the readers say a
  // set could not be read and the recording leaves the file alone.
  std::vector<Set> sets;
  for (int i = 0; i < 3; ++i) sets.push_back({100 + i, {{1, static_cast<std::uint8_t>(100 - i), 5, 90}}});
  std::string bytes = HistoryBytes(sets);
  // A set header claiming 31 records followed by 62 bytes: 12 more header bytes and room for 5
  // records of 10.
  std::string cut = std::string("\x1f\x00\x00\x00", 4) + std::string(12 + 10 * 5, '\x07');
  bytes.insert(bytes.size() - 4, cut);
  hwscope::history::PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 8, 4);
  WriteFile(File(), bytes);
  int count = 0;
  ASSERT_EQ(engine_.GetTECDataSetCount(&count, kDev), 0);
  // Here the count reader reports the header's 4, unlike the cases above where a failed append is
  // recognised.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ReadAll(), -5003);
  EXPECT_EQ(engine_.RecordTECData(kDev), -5003);
  EXPECT_EQ(ReadFile(File()), bytes);
}

TEST_F(BadHistoryInput, SetHeaderClaimingFourBillionRecords) {
  std::vector<Set> sets;
  for (int i = 0; i < 3; ++i) sets.push_back({100 + i, {{1, 100, 5, 90}, {2, 80, 5, 90}}});
  std::string bytes = HistoryBytes(sets);
  // Each set is 16 + 2*10 = 36 bytes, so offset 12 + 36 is the record count of the second set.
  hwscope::history::PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 12 + 36, 0xFFFFFFFFu);
  WriteFile(File(), bytes);
  std::vector<long long> ts(3, -1);
  std::vector<int> vs(3, -1), ws(3, -1);
  std::vector<unsigned long long> rs(3, 1);
  unsigned n = 3;
  // Set 1 still has attribute 2 before its records run out of the file.
  EXPECT_EQ(engine_.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &n, 2, kDev), -5003);
  // The first two sets yield 80 before the export fails with -5003. The third entry is 0, not the
  // -1 it started with.
  EXPECT_EQ(vs, (std::vector<int>{80, 80, 0}));
  EXPECT_NE(ReadAll(), 0);
  EXPECT_EQ(engine_.RecordTECData(kDev), -5003);
  EXPECT_EQ(ReadFile(File()), bytes);
}

TEST_F(BadHistoryInput, FileOfZeros) {
  const std::string zeros(4096, '\0');
  WriteFile(File(), zeros);
  // Without the magic, every reader and the recording answer -20002.
  EXPECT_EQ(ReadAll(), -20002);
  EXPECT_EQ(engine_.RecordTECData(kDev), -20002);
  EXPECT_EQ(ReadFile(File()), zeros);
}

TEST_F(BadHistoryInput, EmptyFileLeftByAnInterruptedCreationIsStartedAfresh) {
  WriteFile(File(), "");
  int count = 0;
  // An empty file cannot be read (-5001), but a recording treats it as new and writes the full
  // 332-byte layout.
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -5001);
  ASSERT_EQ(engine_.RecordTECData(kDev), 0);
  ASSERT_EQ(engine_.GetTECDataSetCount(&count, kDev), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ReadFile(File()).size(), 332u);
}

}  // namespace

namespace {

// The library log as text while a test runs.
class LogCapture {
 public:
  // The log goes to an anonymous temporary file. The destructor stops logging before it closes the
  // file, so the library is never left holding a closed stream.
  LogCapture() : file_(std::tmpfile()) { HwscopeDll_StartLoggingExisting(file_); }
  ~LogCapture() {
    HwscopeDll_StopLogging();
    std::fclose(file_);
  }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    for (int c; (c = std::fgetc(file_)) != EOF;) bytes += static_cast<char>(c);
    // Seeks back to the end so that log lines written later follow what was just read.
    std::fseek(file_, 0, SEEK_END);
    return bytes;
  }

 private:
  std::FILE* file_;
};

TEST_F(HistoryFile, FailuresAreLoggedWithTheOperationAndLine) {
  LogCapture log;
  int count = 0;
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -20004);
  EXPECT_NE(log.Text().find("Func CSMARTInfo::GetTECDataSetCount: Line "), std::string::npos);
  // A missing file logs the failed _waccess() call with error 2.
  EXPECT_NE(log.Text().find(" for _waccess(), err = -1.  GetLastError() = 2, \""), std::string::npos);

  // A 16-byte file: a header claiming one set, no set at all, and a footer. The bad magic "SMDX"
  // makes the reader log its reason and the recording log the code.
  WriteFile(File(), std::string("SMDX\x01\x00\x00\x00\x01\x00\x00\x00LDMS", 16));
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -20002);
  EXPECT_NE(log.Text().find("Error <CSMARTInfo::GetTECDataSetCount:"), std::string::npos);
  EXPECT_NE(log.Text().find(">, Header not SMDL: -20002"), std::string::npos);
  EXPECT_EQ(engine_.RecordTECData(kDev), -20002);
  EXPECT_NE(log.Text().find("Error <CSMARTInfo::RecordTECData:"), std::string::npos);
  EXPECT_NE(log.Text().find(">, error code: -20002"), std::string::npos);

  // The magic is valid but the footer reads "LDMX", so the answer is -20003.
  WriteFile(File(), std::string("SMDL\x01\x00\x00\x00\x01\x00\x00\x00LDMX", 16));
  EXPECT_EQ(engine_.GetTECDataSetCount(&count, kDev), -20003);
  EXPECT_NE(log.Text().find(">, FOOTER not LDMS: -20003"), std::string::npos);

  hwscope::CSMARTInfo blank;
  // A serial of 20 spaces leaves nothing to name a file with. Recording and reading both answer
  // -10004 and log where the serial was read.
  AttachDevice(blank, 5, 4, "                    ");
  SetAtaAttributes(blank, 5, {{5, 100, 100, 0, 10}});
  EXPECT_EQ(blank.RecordTECData(5), -10004);
  EXPECT_NE(log.Text().find("Error <CSMARTInfo::RecordTECData:"), std::string::npos);
  EXPECT_NE(log.Text().find(">, GetDeviceSerialNumber err = -10004"), std::string::npos);
  EXPECT_EQ(blank.GetTECDataSetCount(&count, 5), -10004);
  EXPECT_NE(log.Text().find(">, GetDeviceSerialNumber: -10004"), std::string::npos);
}

}  // namespace
