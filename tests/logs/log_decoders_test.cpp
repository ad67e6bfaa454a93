// The log decoders against sectors built from the public layouts: every
// field, rings whose index wraps, empty logs, and logs that must be refused.
#include <gtest/gtest.h>

#include "log_images.h"
#include "logs/drive_logs.h"

namespace {

using namespace hwscope::logs;
using namespace log_images;

// ---- self-test logs --------------------------------------------------------

TEST(AtaSelfTestLog, DecodesEveryFieldNewestFirst) {
  // Index 3 points at the third slot, so it comes out first. Status byte 0x73 splits into status 7
  // and a low nibble of 3, which decodes as remainingPercent 30.
  const Image b = SelfTestImage({{1, 0x00, 100, ~0ull, 0},
                               {2, 0x73, 230, 0x0ABCDEF, 4},     // read failure, 70% left
                               {1, 0x70, 240, 0xFFFFFFFF, 0}},   // read failure, no address
                              3);
  Failure f;
  auto log = DecodeAtaSelfTestLog(b, &f);
  ASSERT_TRUE(log) << FailureText(f);
  ASSERT_EQ(log->entries.size(), 3u);
  EXPECT_EQ(log->address, 0x06);
  const SelfTestEntry& newest = log->entries[0];
  EXPECT_EQ(newest.code, 1);
  EXPECT_EQ(newest.status, 7);
  EXPECT_EQ(newest.lifetimeHours, 240u);
  EXPECT_FALSE(newest.failingLba);  // all ones
  const SelfTestEntry& failed = log->entries[1];
  EXPECT_EQ(failed.code, 2);
  EXPECT_EQ(failed.status, 7);
  EXPECT_EQ(failed.remainingPercent, 30);
  EXPECT_EQ(failed.checkpoint, 4);
  ASSERT_TRUE(failed.failingLba);
  EXPECT_EQ(*failed.failingLba, 0x0ABCDEFu);
  EXPECT_EQ(log->entries[2].status, 0);
  EXPECT_FALSE(log->entries[2].failingLba);  // status 0 carries no address
}

TEST(AtaSelfTestLog, WrappedRingReadsFromTheIndexBackwards) {
  std::vector<AtaSelfTest> slots;
  // Each slot's lifetime hours equal its 1-based position, so the expected order shows which slot
  // was read.
  for (int i = 0; i < 21; ++i) slots.push_back({1, 0, static_cast<std::uint16_t>(i + 1), ~0ull, 0});
  Failure f;
  auto log = DecodeAtaSelfTestLog(SelfTestImage(slots, 3), &f);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->entries.size(), 21u);
  // Index 3 is the newest. Reading backwards gives slots 3, 2 and 1, then wraps to 21 and down, so
  // slot 4 comes last.
  const std::uint64_t expected[] = {3, 2, 1, 21, 20};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log->entries[i].lifetimeHours, expected[i]) << i;
  EXPECT_EQ(log->entries.back().lifetimeHours, 4u);
}

TEST(AtaSelfTestLog, EmptyLogsHaveNoEntries) {
  Failure f;
  // An all-zero sector decodes as an empty log, not as a refusal.
  auto zeros = DecodeAtaSelfTestLog(Image(512, 0), &f);
  ASSERT_TRUE(zeros);
  EXPECT_TRUE(zeros->entries.empty());
  // A log with slots but index 0 has no entries either.
  auto noIndex = DecodeAtaSelfTestLog(SelfTestImage({}, 0), &f);
  ASSERT_TRUE(noIndex);
  EXPECT_TRUE(noIndex->entries.empty());
}

// One malformed image and the failure it must produce: the problem kind and where, which is a
// sector number, an index value, a revision, a byte size or an entry position, depending on the
// kind.
struct Refusal {
  const char* name;
  Image bytes;
  Problem problem;
  std::int64_t where;
};

void ExpectRefused(const Refusal& r, bool decoded, const Failure& f) {
  EXPECT_FALSE(decoded) << r.name;
  EXPECT_EQ(f.problem, r.problem) << r.name;
  EXPECT_EQ(f.where, r.where) << r.name;
  // Every refusal must also give a readable reason.
  EXPECT_FALSE(FailureText(f).empty()) << r.name;
}

// With fix set, the checksums are recomputed after the change, so the decoder gets past the
// checksum and trips on the changed field instead.
Image Corrupt(Image b, std::size_t at, std::uint8_t v, bool fix) {
  b[at] = v;
  if (fix) FixChecksums(&b);
  return b;
}

TEST(AtaSelfTestLog, RefusesWhatNoDriveWrites) {
  const Image good = SelfTestImage({{1, 0, 5, ~0ull, 0}}, 1);
  const Refusal cases[] = {
      {"checksum", Corrupt(good, 10, 0x55, false), Problem::kChecksum, 0},
      {"index past 21", Corrupt(good, 508, 22, true), Problem::kIndex, 22},
      {"revision 2", Corrupt(good, 0, 2, true), Problem::kRevision, 2},
      {"short", Image(100, 1), Problem::kSize, 100},
  };
  for (const Refusal& r : cases) {
    Failure f;
    ExpectRefused(r, DecodeAtaSelfTestLog(r.bytes, &f).has_value(), f);
  }
}

TEST(ExtendedSelfTestLog, RingSpansSectorsWith48BitAddresses) {
  std::vector<AtaSelfTest> slots;
  // Slot i has lifetime hours i+1 and failing LBA 0x123456789ABC+i, so the decoded LBA proves that
  // all 48 bits are kept.
  for (int i = 0; i < 38; ++i)
    slots.push_back({2, 0x74, static_cast<std::uint16_t>(i + 1), 0x123456789ABCull + i, 0});
  Failure f;
  auto log = DecodeExtendedSelfTestLog(ExtSelfTestImage(slots, 20, 2), &f);
  ASSERT_TRUE(log) << FailureText(f);
  EXPECT_EQ(log->address, 0x07);
  ASSERT_EQ(log->entries.size(), 38u);
  // Two sectors hold 19 slots each. Reading backwards from index 20 gives hours 20 down to 1 in
  // entries 0 to 19, then wraps to 38.
  EXPECT_EQ(log->entries[0].lifetimeHours, 20u);  // slot 19: the first of sector 1
  EXPECT_EQ(log->entries[1].lifetimeHours, 19u);
  EXPECT_EQ(log->entries[20].lifetimeHours, 38u);  // wrapped to the end
  ASSERT_TRUE(log->entries[0].failingLba);
  EXPECT_EQ(*log->entries[0].failingLba, 0x123456789ABCull + 19);
  EXPECT_EQ(log->entries[0].status, 7);
  // Status byte 0x74 gives status 7 and 40 percent.
  EXPECT_EQ(log->entries[0].remainingPercent, 40);
}

TEST(ExtendedSelfTestLog, RefusesBadSectorsAndIndexes) {
  const Image good = ExtSelfTestImage({{1, 0, 1, ~0ull, 0}}, 1, 2);
  const Refusal cases[] = {
      {"checksum of sector 1", Corrupt(good, 600, 1, false), Problem::kChecksum, 1},
      {"index past 38", Corrupt(good, 2, 39, true), Problem::kIndex, 39},
      {"revision", Corrupt(good, 0, 9, true), Problem::kRevision, 9},
      {"part of a sector", Image(700, 0), Problem::kSize, 700},
  };
  for (const Refusal& r : cases) {
    Failure f;
    ExpectRefused(r, DecodeExtendedSelfTestLog(r.bytes, &f).has_value(), f);
  }
}

TEST(NvmeSelfTestLog, DecodesResultsAndSkipsUnusedOnes) {
  // The second result has no valid-LBA flag, so it yields no failing LBA. Header operation 1 and
  // completion 40 are the test in progress.
  const Image b = NvmeSelfTestImage({{2, 7, 3, 0x03, 1200, 0x5000, 1}, {1, 0, 0, 0, 1100, 0, 0}}, 1, 40);
  Failure f;
  auto log = DecodeNvmeSelfTestLog(b, &f);
  ASSERT_TRUE(log) << FailureText(f);
  EXPECT_TRUE(log->nvme);
  EXPECT_EQ(log->currentOperation, 1);
  EXPECT_EQ(log->currentCompletion, 40);
  ASSERT_EQ(log->entries.size(), 2u);
  EXPECT_EQ(log->entries[0].code, 2);
  EXPECT_EQ(log->entries[0].status, 7);
  EXPECT_EQ(log->entries[0].segment, 3);
  EXPECT_EQ(log->entries[0].lifetimeHours, 1200u);
  ASSERT_TRUE(log->entries[0].failingLba);
  EXPECT_EQ(*log->entries[0].failingLba, 0x5000u);
  EXPECT_EQ(log->entries[0].nsid.value_or(0), 1u);
  EXPECT_FALSE(log->entries[1].failingLba);  // not flagged valid
}

TEST(NvmeSelfTestLog, RefusesUnknownCodesAndShortLogs) {
  const Refusal cases[] = {
      {"code 5", NvmeSelfTestImage({{5, 0}}), Problem::kGarbage, 0},
      {"result Bh", NvmeSelfTestImage({{1, 0}, {1, 0x0B}}), Problem::kGarbage, 1},
      {"operation 7", NvmeSelfTestImage({}, 7), Problem::kGarbage, -1},
      {"completion 120", NvmeSelfTestImage({}, 1, 120), Problem::kGarbage, -1},
      {"short", Image(512, 0), Problem::kSize, 512},
  };
  for (const Refusal& r : cases) {
    Failure f;
    ExpectRefused(r, DecodeNvmeSelfTestLog(r.bytes, &f).has_value(), f);
  }
}

// ---- error logs ----------------------------------------------------------------

TEST(SummaryErrorLog, DecodesRegistersCommandsAndCount) {
  AtaError e;
  e.error = 0x40;
  e.status = 0x51;
  e.lba = 0x0123456;
  e.device = 0xE0;
  e.state = 0x03;
  e.hours = 812;
  e.command = 0xC8;
  e.previousCommand = 0xEF;
  Failure f;
  // Index 1 and a total of 7 errors, though only one slot is filled: count comes from the header,
  // not from the slots present.
  auto log = DecodeSummaryErrorLog(SummaryErrorImage({e}, 1, 7), &f);
  ASSERT_TRUE(log) << FailureText(f);
  EXPECT_EQ(log->address, 0x01);
  EXPECT_EQ(log->count, 7u);
  ASSERT_EQ(log->entries.size(), 1u);
  const ErrorEntry& x = log->entries[0];
  EXPECT_EQ(x.error, 0x40);
  EXPECT_EQ(x.status, 0x51);
  EXPECT_EQ(x.lba, 0x0123456u);
  EXPECT_EQ(x.state, 3);
  EXPECT_EQ(x.lifetimeHours, 812u);
  ASSERT_EQ(x.commands.size(), 2u);
  EXPECT_EQ(x.commands[0].command, 0xEF);
  // The failing command is timestamped 2000 ms.
  EXPECT_EQ(x.commands[1].command, 0xC8);  // the failing one comes last
  EXPECT_EQ(x.commands[1].timestampMs, 2000u);
}

TEST(SummaryErrorLog, WrapsAndTakesTheDeviceNibbleIntoTheAddress) {
  std::vector<AtaError> slots(5);
  for (int i = 0; i < 5; ++i) {
    slots[i].hours = static_cast<std::uint16_t>(10 + i);
    slots[i].lba = 0x0A000000u + i;
  }
  Failure f;
  auto log = DecodeSummaryErrorLog(SummaryErrorImage(slots, 2, 42), &f);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->entries.size(), 5u);
  // Index 2 makes slot 2 (hours 11) the newest. Then come slot 1, a wrap to slot 5, and on down to
  // slot 3.
  const std::uint64_t hours[] = {11, 10, 14, 13, 12};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log->entries[i].lifetimeHours, hours[i]) << i;
  // The top nibble 0xA of this 28-bit LBA travels in the device register, and the decoder puts it
  // back into the address.
  EXPECT_EQ(log->entries[0].lba, 0x0A000001u);
}

TEST(SummaryErrorLog, EmptyAndRefused) {
  Failure f;
  auto empty = DecodeSummaryErrorLog(SummaryErrorImage({}, 0, 0), &f);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->count, 0u);
  // The refusal cases reuse f from the empty decode above.
  const Image good = SummaryErrorImage({AtaError{}}, 1, 1);
  const Refusal cases[] = {
      {"checksum", Corrupt(good, 40, 0x77, false), Problem::kChecksum, 0},
      {"index 6", Corrupt(good, 1, 6, true), Problem::kIndex, 6},
      {"revision 0 with data", Corrupt(good, 0, 0, true), Problem::kRevision, 0},
  };
  for (const Refusal& r : cases) {
    ExpectRefused(r, DecodeSummaryErrorLog(r.bytes, &f).has_value(), f);
  }
}

TEST(ExtendedErrorLog, DecodesThe48BitOrderAndWrapsAcrossSectors) {
  std::vector<AtaError> slots(8);
  for (int i = 0; i < 8; ++i) {
    slots[i].hours = static_cast<std::uint16_t>(100 + i);
    slots[i].lba = 0xA1B2C3D4E5F6ull + i;
    // Every slot has the same count, 0x0102, so the 16-bit count must read back unchanged.
    slots[i].count = 0x0102;
  }
  Failure f;
  auto log = DecodeExtendedErrorLog(ExtErrorImage(slots, 5, 300, 2), &f);
  ASSERT_TRUE(log) << FailureText(f);
  EXPECT_EQ(log->address, 0x03);
  EXPECT_EQ(log->count, 300u);
  ASSERT_EQ(log->entries.size(), 8u);
  // Two sectors of four slots each. Index 5 makes slot 4 (hours 104) newest, then slots 3 to 0,
  // then a wrap to slot 7 at entry 5.
  EXPECT_EQ(log->entries[0].lifetimeHours, 104u);  // slot 4: first of sector 1
  EXPECT_EQ(log->entries[0].lba, 0xA1B2C3D4E5F6ull + 4);
  EXPECT_EQ(log->entries[0].count, 0x0102);
  EXPECT_EQ(log->entries[5].lifetimeHours, 107u);  // wrapped to slot 7
  ASSERT_FALSE(log->entries[0].commands.empty());
  // The failing command is listed last and carries the entry's own 48-bit LBA.
  EXPECT_EQ(log->entries[0].commands.back().command, 0x25);
  EXPECT_EQ(log->entries[0].commands.back().lba, 0xA1B2C3D4E5F6ull + 4);
}

TEST(ExtendedErrorLog, Refused) {
  const Image good = ExtErrorImage({AtaError{}}, 1, 1, 2);
  const Refusal cases[] = {
      {"checksum of sector 1", Corrupt(good, 1000, 3, false), Problem::kChecksum, 1},
      {"index 9 of 8", Corrupt(good, 2, 9, true), Problem::kIndex, 9},
      {"revision", Corrupt(good, 0, 3, true), Problem::kRevision, 3},
  };
  for (const Refusal& r : cases) {
    Failure f;
    ExpectRefused(r, DecodeExtendedErrorLog(r.bytes, &f).has_value(), f);
  }
}

TEST(NvmeErrorLog, NonEmptyEntriesNewestFirst) {
  // The middle entry has error count 0 and is skipped as unused. The others are ordered by error
  // count, so count 9 comes before 5.
  const Image b = NvmeErrorImage({{5, 1, 0x10, 0x0281, 0x1000, 1}, {0}, {9, 2, 0x22, 0x4004, 77, 1}}, 64);
  Failure f;
  // 9 is the drive's total error count, and it becomes the log's count.
  auto log = DecodeNvmeErrorLog(b, 9, &f);
  ASSERT_TRUE(log) << FailureText(f);
  EXPECT_TRUE(log->nvme);
  EXPECT_EQ(log->count, 9u);
  ASSERT_EQ(log->entries.size(), 2u);
  EXPECT_EQ(log->entries[0].errorCount, 9u);
  EXPECT_EQ(log->entries[0].sqid, 2);
  EXPECT_EQ(log->entries[0].cid, 0x22);
  EXPECT_EQ(log->entries[0].statusField, 0x4004);
  EXPECT_EQ(log->entries[0].lba, 77u);
  EXPECT_EQ(log->entries[0].nsid, 1u);
  EXPECT_EQ(log->entries[1].errorCount, 5u);
}

TEST(NvmeErrorLog, Refused) {
  const Refusal cases[] = {
      {"entry newer than the count", NvmeErrorImage({{3}, {12}}, 4), Problem::kGarbage, 1},
      {"part of an entry", Image(100, 0), Problem::kSize, 100},
  };
  for (const Refusal& r : cases) {
    Failure f;
    ExpectRefused(r, DecodeNvmeErrorLog(r.bytes, 10, &f).has_value(), f);
  }
}

// ---- device statistics, SCT status, directory -------------------------------------

TEST(DeviceStatistics, FlagsValuesAndPageFiveTemperatures) {
  // Each entry gives an offset, a flag byte and a value. Flags 0xC0 decode as valid, 0x80 as
  // present but not valid, 0xE0 as normalized, and 0x00 leaves the entry out, so nine entries
  // yield eight statistics.
  const Image log = StatisticsImage({
      {1, {{0x08, 0xC0, 1234}, {0x10, 0xC0, 0xFFFF00000001ull}, {0x18, 0x80, 99}, {0x20, 0x00, 5}}},
      {5, {{0x08, 0xC0, 0xFE}, {0x20, 0xC0, 0x37}, {0x50, 0xC0, 0x00FF12345678ull}, {0x60, 0xC0, 60}}},
      {7, {{0x08, 0xE0, 12}}},
  });
  Failure f;
  auto pages = DecodeStatisticsPageList({log.data(), 512}, &f);
  ASSERT_TRUE(pages) << FailureText(f);
  EXPECT_EQ(*pages, (std::vector<std::uint8_t>{1, 5, 7}));
  std::vector<Statistic> stats;
  for (std::uint8_t p : *pages)
    ASSERT_TRUE(DecodeStatisticsPage({&log[512 * p], 512}, p, &stats, &f)) << FailureText(f);
  ASSERT_EQ(stats.size(), 8u);  // the entry without the supported flag is left out
  EXPECT_EQ(stats[0].value, 1234);
  EXPECT_TRUE(stats[0].valid);
  EXPECT_EQ(stats[1].value, static_cast<std::int64_t>(0xFFFF00000001ull));  // 48 bits
  EXPECT_FALSE(stats[2].valid);
  // On page 5 the value 0xFE reads as a signed byte, so -2.
  EXPECT_EQ(stats[3].value, -2);     // current temperature FEh
  EXPECT_EQ(stats[4].value, 0x37);
  EXPECT_EQ(stats[5].value, 0x12345678);  // over-temperature minutes: 32 bits
  EXPECT_EQ(stats[6].value, 60);
  EXPECT_TRUE(stats[7].normalized);
}

TEST(DeviceStatistics, RefusesAnotherPageOrRevision) {
  Image log = StatisticsImage({{1, {{0x08, 0xC0, 1}}}});
  std::vector<Statistic> stats;
  Failure f;
  // The page is asked for as number 2 but its header says 1.
  EXPECT_FALSE(DecodeStatisticsPage({&log[512], 512}, 2, &stats, &f));
  EXPECT_EQ(f.problem, Problem::kPageMismatch);
  // Byte 512 is page 1's revision.
  log[512] = 3;
  EXPECT_FALSE(DecodeStatisticsPage({&log[512], 512}, 1, &stats, &f));
  EXPECT_EQ(f.problem, Problem::kRevision);
  log[11] = 1;  // page list not ascending: 0, 1, 1
  log[8] = 3;
  EXPECT_FALSE(DecodeStatisticsPageList({log.data(), 512}, &f));
  EXPECT_EQ(f.problem, Problem::kGarbage);
  // Refused pages add nothing to stats.
  EXPECT_TRUE(stats.empty());
}

TEST(SctStatus, TemperaturesCountersAndNoValue) {
  Sct s;
  // A negative temperature must survive as a signed value.
  s.temperature = -3;
  s.over = 17;
  s.under = 2;
  Failure f;
  auto sct = DecodeSctStatus(SctImage(s), &f);
  ASSERT_TRUE(sct) << FailureText(f);
  EXPECT_EQ(sct->temperature.value_or(0), -3);
  EXPECT_EQ(sct->powerCycleMin.value_or(0), 25);
  EXPECT_EQ(sct->powerCycleMax.value_or(0), 41);
  EXPECT_EQ(sct->lifetimeMin.value_or(0), 5);
  EXPECT_EQ(sct->lifetimeMax.value_or(0), 52);
  EXPECT_EQ(sct->overLimitCount, 17u);
  EXPECT_EQ(sct->underLimitCount, 2u);
  // The second argument builds an image with no current temperature, and the optional stays empty.
  auto none = DecodeSctStatus(SctImage(s, true), &f);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->temperature);
  Sct old;
  old.version = 1;
  EXPECT_FALSE(DecodeSctStatus(SctImage(old), &f));
  EXPECT_EQ(f.problem, Problem::kRevision);
}

TEST(LogDirectory, SizesByAddressAndUnknownVersion) {
  Image b(512, 0);
  b[0] = 1;
  // Each log address has a two-byte sector count at offset 2*address. Byte 0 is the directory
  // version.
  b[2 * 0x03] = 64;
  b[2 * 0x07] = 2;
  b[2 * 0xE0] = 1;
  Failure f;
  auto dir = DecodeLogDirectory(b, &f);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->sectors[0x03], 64);
  EXPECT_EQ(dir->sectors[0x07], 2);
  EXPECT_EQ(dir->sectors[0xE0], 1);
  EXPECT_EQ(dir->sectors[0x06], 0);
  // Version 0 is refused even though the sizes are unchanged.
  b[0] = 0;
  EXPECT_FALSE(DecodeLogDirectory(b, &f));
  EXPECT_EQ(f.problem, Problem::kRevision);
}

}  // namespace
