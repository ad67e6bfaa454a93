// Log contents built from the public layouts (ACS-3/ACS-4, NVMe 1.4), for
// the decoder, reader and emulator tests and the machine files they load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace log_images {

using Image = std::vector<std::uint8_t>;

void PutLe(std::uint8_t* p, std::uint64_t v, int bytes);
// Sets byte 511 of each sector so that the sector sums to zero.
void FixChecksums(Image* log);
// Lower-case hex, as machine files hold log contents.
std::string Hex(const Image& bytes);

struct AtaSelfTest {
  std::uint8_t subcommand = 1;
  std::uint8_t status = 0;  // the whole status byte
  std::uint16_t hours = 0;
  std::uint64_t lba = ~0ull;
  std::uint8_t checkpoint = 0;
};
// 06h: entries in slots 0.., index byte as given.
Image SelfTestImage(const std::vector<AtaSelfTest>& slots, int index);
// 07h of `sectors` sectors.
Image ExtSelfTestImage(const std::vector<AtaSelfTest>& slots, int index, int sectors);

struct AtaError {
  std::uint8_t error = 0x40;
  std::uint8_t status = 0x51;
  std::uint64_t lba = 0;
  std::uint16_t count = 1;
  std::uint8_t device = 0x40;
  std::uint8_t state = 0x03;
  std::uint16_t hours = 0;
  std::uint8_t command = 0x25;  // the failing command (fifth command structure)
  std::uint8_t previousCommand = 0;  // fourth, when not 0
};
// 01h: entries in slots 0.., index and device error count as given.
Image SummaryErrorImage(const std::vector<AtaError>& slots, int index, int count);
// 03h of `sectors` sectors.
Image ExtErrorImage(const std::vector<AtaError>& slots, int index, int count, int sectors);

struct Stat {
  std::uint16_t offset;
  std::uint8_t flags;
  std::uint64_t value;
};
// 04h: page 0 lists `pages`; each later page holds its statistics.
Image StatisticsImage(const std::vector<std::pair<std::uint8_t, std::vector<Stat>>>& pages);

struct Sct {
  std::uint16_t version = 3;
  std::int8_t temperature = 38, pcMin = 25, pcMax = 41, lifeMin = 5, lifeMax = 52;
  std::uint32_t over = 0, under = 0;
};
Image SctImage(const Sct& s, bool noCurrent = false);

struct NvmeError {
  std::uint64_t errorCount;
  std::uint16_t sqid = 0, cid = 0, status = 0;  // status: without the phase tag
  std::uint64_t lba = 0;
  std::uint32_t nsid = 1;
};
Image NvmeErrorImage(const std::vector<NvmeError>& slots, int entries);

struct NvmeSelfTest {
  std::uint8_t code = 1, result = 0, segment = 0, valid = 0;
  std::uint64_t hours = 0, lba = 0;
  std::uint32_t nsid = 0;
};
Image NvmeSelfTestImage(const std::vector<NvmeSelfTest>& newestFirst, std::uint8_t current = 0,
                      std::uint8_t completion = 0);

}  // namespace log_images
