/*
 * Builds raw byte images of ATA and NVMe drive logs from small structs, so tests can hand a
 * simulated drive exact log contents. Each builder zeroes a buffer, writes its header bytes, then
 * writes each slot at a fixed stride, using PutLe for the little-endian fields. The four ATA
 * self-test and error builders end with FixChecksums. It must come after every other write,
 * because it sums them. The statistics, SCT and NVMe images get no checksum, and Hex turns any
 * image into the text that machine files hold. Callers must size sectors or entries so that every
 * slot fits the buffer.
 */
#include "log_images.h"

#include <cstring>

namespace log_images {

// Writes the low `bytes` bytes of v, least significant first, and drops the rest. For example,
// v=0x1234 with bytes=3 gives 34 12 00. Every call here uses between 2 and 8 bytes.
void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void FixChecksums(Image* log) {
  // Only whole sectors are fixed; a trailing part shorter than 512 bytes is left as it is.
  for (std::size_t s = 0; s + 512 <= log->size(); s += 512) {
    std::uint8_t sum = 0;
    // Byte 511 gets the negated sum of bytes 0..510, mod 256. A sum of 0x37 gives 0xC9, and 0x37 +
    // 0xC9 = 0x100, which is 0 in a byte.
    for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + (*log)[s + i]);
    (*log)[s + 511] = static_cast<std::uint8_t>(-sum);
  }
}

// Two digits per byte, high nibble first: {0x0A, 0xF3} gives "0af3".
std::string Hex(const Image& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

namespace {

// The 06h and 07h descriptors differ only in LBA width (4 or 6 bytes), so the default all-ones lba
// becomes four or six FF bytes.
void PutSelfTest(std::uint8_t* e, const AtaSelfTest& t, int lbaBytes) {
  e[0] = t.subcommand;
  e[1] = t.status;
  PutLe(e + 2, t.hours, 2);
  e[4] = t.checkpoint;
  PutLe(e + 5, t.lba, lbaBytes);
}

// Error registers: 28-bit in the summary log, 48-bit (7:0, 31:24, 15:8,
// 39:32, 23:16, 47:40) in the extended one.
void PutLba48(std::uint8_t* p, std::uint64_t lba) {
  // The low 24 bits go to the even bytes and the high 24 bits to the odd ones, so 0x5A5A5A gives
  // 5A 00 5A 00 5A 00.
  p[0] = static_cast<std::uint8_t>(lba);
  p[1] = static_cast<std::uint8_t>(lba >> 24);
  p[2] = static_cast<std::uint8_t>(lba >> 8);
  p[3] = static_cast<std::uint8_t>(lba >> 32);
  p[4] = static_cast<std::uint8_t>(lba >> 16);
  p[5] = static_cast<std::uint8_t>(lba >> 40);
}

}  // namespace

Image SelfTestImage(const std::vector<AtaSelfTest>& slots, int index) {
  Image b(512, 0);
  b[0] = 0x01;
  for (std::size_t i = 0; i < slots.size(); ++i) PutSelfTest(&b[2 + 24 * i], slots[i], 4);
  b[508] = static_cast<std::uint8_t>(index);
  FixChecksums(&b);
  return b;
}

Image ExtSelfTestImage(const std::vector<AtaSelfTest>& slots, int index, int sectors) {
  Image b(512 * sectors, 0);
  b[0] = 0x01;
  PutLe(&b[2], index, 2);
  for (std::size_t i = 0; i < slots.size(); ++i)
    PutSelfTest(&b[(i / 19) * 512 + 4 + (i % 19) * 26], slots[i], 6);
  FixChecksums(&b);
  return b;
}

Image SummaryErrorImage(const std::vector<AtaError>& slots, int index, int count) {
  Image b(512, 0);
  b[0] = 0x01;
  b[1] = static_cast<std::uint8_t>(index);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const AtaError& e = slots[i];
    std::uint8_t* p = &b[2 + 90 * i];
    // The fourth command structure stays zero unless previousCommand is set. When it is, the
    // structure gets the command byte and 1000 in the 4-byte field where the failing structure
    // gets 2000.
    if (e.previousCommand) {
      p[36 + 7] = e.previousCommand;
      PutLe(p + 36 + 8, 1000, 4);
    }
    std::uint8_t* c = p + 48;  // fifth command structure: the failing one
    c[1] = 0;
    c[2] = static_cast<std::uint8_t>(e.count);
    // LBA bits 27:24 go into byte 6 under 0xE0, and higher bits are dropped. For 0x5A5A5A this
    // gives 5A 5A 5A and then E0.
    PutLe(c + 3, e.lba & 0xFFFFFF, 3);
    c[6] = static_cast<std::uint8_t>(0xE0 | ((e.lba >> 24) & 0x0F));
    c[7] = e.command;
    PutLe(c + 8, 2000, 4);
    std::uint8_t* r = p + 60;
    r[1] = e.error;
    r[2] = static_cast<std::uint8_t>(e.count);
    PutLe(r + 3, e.lba & 0xFFFFFF, 3);
    r[6] = static_cast<std::uint8_t>(e.device | ((e.lba >> 24) & 0x0F));
    r[7] = e.status;
    r[27] = e.state;
    PutLe(r + 28, e.hours, 2);
  }
  PutLe(&b[452], count, 2);
  FixChecksums(&b);
  return b;
}

Image ExtErrorImage(const std::vector<AtaError>& slots, int index, int count, int sectors) {
  Image b(512 * sectors, 0);
  // Unlike 07h, every sector gets the 0x01 header byte; the index and the count go only into
  // sector 0.
  for (int s = 0; s < sectors; ++s) b[512 * s] = 0x01;
  PutLe(&b[2], index, 2);
  PutLe(&b[500], count, 2);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const AtaError& e = slots[i];
    // Each sector holds four 124-byte entries from its byte 4, so slot 5 starts at 512 + 4 + 124 =
    // 640.
    std::uint8_t* p = &b[(i / 4) * 512 + 4 + (i % 4) * 124];
    // Command structures are 18 bytes here, so the fourth starts at 54 and the fifth at 72. The
    // command byte is at offset 12 of each.
    if (e.previousCommand) p[54 + 12] = e.previousCommand;
    std::uint8_t* c = p + 72;  // fifth command structure
    PutLe(c + 3, e.count, 2);
    PutLba48(c + 5, e.lba);
    c[11] = 0x40;
    c[12] = e.command;
    std::uint8_t* r = p + 90;
    r[1] = e.error;
    PutLe(r + 2, e.count, 2);
    PutLba48(r + 4, e.lba);
    r[10] = e.device;
    r[11] = e.status;
    r[31] = e.state;
    PutLe(r + 32, e.hours, 2);
  }
  FixChecksums(&b);
  return b;
}

Image StatisticsImage(const std::vector<std::pair<std::uint8_t, std::vector<Stat>>>& pages) {
  std::uint8_t last = 0;
  for (const auto& [page, stats] : pages) last = std::max(last, page);
  Image b(512 * (last + 1), 0);
  PutLe(&b[0], 1, 2);
  // Page 0's list counts page 0 itself at byte 9, so one given page makes byte 8 equal 2.
  b[8] = static_cast<std::uint8_t>(pages.size() + 1);
  b[9] = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) b[10 + i] = pages[i].first;
  for (const auto& [page, stats] : pages) {
    std::uint8_t* p = &b[512 * page];
    PutLe(p, 1, 2);
    p[2] = page;
    // Flags take the top byte of the 8-byte field. Offset 0x10 with flags 0xC0 and value 300
    // writes 2C 01 00 00 00 00 00 C0 at byte 16 of the page. A value above 56 bits would mix with
    // the flags.
    for (const Stat& s : stats)
      PutLe(p + s.offset, (static_cast<std::uint64_t>(s.flags) << 56) | s.value, 8);
  }
  return b;
}

Image SctImage(const Sct& s, bool noCurrent) {
  Image b(512, 0);
  PutLe(&b[0], s.version, 2);
  PutLe(&b[2], 1, 2);
  b[200] = noCurrent ? 0x80 : static_cast<std::uint8_t>(s.temperature);
  b[201] = static_cast<std::uint8_t>(s.pcMin);
  b[202] = static_cast<std::uint8_t>(s.pcMax);
  b[203] = static_cast<std::uint8_t>(s.lifeMin);
  b[204] = static_cast<std::uint8_t>(s.lifeMax);
  PutLe(&b[206], s.over, 4);
  PutLe(&b[210], s.under, 4);
  return b;
}

Image NvmeErrorImage(const std::vector<NvmeError>& slots, int entries) {
  Image b(64 * entries, 0);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::uint8_t* e = &b[64 * i];
    PutLe(e, slots[i].errorCount, 8);
    PutLe(e + 8, slots[i].sqid, 2);
    PutLe(e + 10, slots[i].cid, 2);
    // Status is stored shifted left with bit 0 set, so 0x0281 is written as 0x0503.
    PutLe(e + 12, static_cast<std::uint32_t>(slots[i].status) << 1 | 1, 2);
    PutLe(e + 16, slots[i].lba, 8);
    PutLe(e + 24, slots[i].nsid, 4);
  }
  return b;
}

Image NvmeSelfTestImage(const std::vector<NvmeSelfTest>& newestFirst, std::uint8_t current,
                      std::uint8_t completion) {
  Image b(564, 0);
  b[0] = current;
  b[1] = completion;
  for (int i = 0; i < 20; ++i) {
    std::uint8_t* r = &b[4 + 28 * i];
    if (i >= static_cast<int>(newestFirst.size())) {
      // Result slots beyond the ones given get 0x0F in their first byte instead of staying zero.
      r[0] = 0x0F;
      continue;
    }
    const NvmeSelfTest& t = newestFirst[i];
    r[0] = static_cast<std::uint8_t>(t.code << 4 | t.result);
    r[1] = t.segment;
    r[2] = t.valid;
    PutLe(r + 4, t.hours, 8);
    PutLe(r + 12, t.nsid, 4);
    PutLe(r + 16, t.lba, 8);
  }
  return b;
}

}  // namespace log_images
