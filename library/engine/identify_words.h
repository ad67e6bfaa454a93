// Words of a 512-byte IDENTIFY DEVICE block (little-endian 16-bit words).
#pragma once

#include <cstdint>

namespace hwscope {

class IdentifyWords {
 public:
  explicit IdentifyWords(const std::uint8_t* data) : data_(data) {}
  std::uint16_t W(int n) const {
    return static_cast<std::uint16_t>(data_[2 * n] | (data_[2 * n + 1] << 8));
  }
  std::uint8_t Bit(int n, int bit) const { return static_cast<std::uint8_t>((W(n) >> bit) & 1); }

  // Sectors the host can address: words 60-61, or words 100-103 once the
  // 28-bit count is saturated at 0x0FFFFFFF.
  std::uint64_t UserSectors() const {
    const std::uint32_t sectors28 = W(60) | (static_cast<std::uint32_t>(W(61)) << 16);
    std::uint64_t sectors48 = 0;
    for (int i = 103; i >= 100; --i) sectors48 = (sectors48 << 16) | W(i);
    return sectors28 < 0x0FFFFFFFu ? sectors28 : sectors48;
  }

 private:
  const std::uint8_t* data_;
};

}  // namespace hwscope
