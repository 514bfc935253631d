#include "proto/Checksum.h"

#include <array>

namespace {
// The register after one byte b from zero, bit by bit as the definition
// says. The step is linear and the feedback of a byte's eight steps depends
// only on b XOR the register's bits 8 to 15, so a whole byte is
// r = (r << 8) ^ kTable[((r >> 8) ^ b) & 0xFF].
constexpr uint32_t OneByte(uint8_t b) {
  uint32_t r = 0;
  for (int bit = 7; bit >= 0; --bit) {
    const uint32_t t = ((r >> 15) ^ (static_cast<uint32_t>(b) >> bit)) & 1u;
    r <<= 1;
    if (t) r ^= 0x1021u;
  }
  return r;
}

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = OneByte(static_cast<uint8_t>(i));
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
}  // namespace

uint32_t Checksum(const uint8_t* data, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) r = (r << 8) ^ kTable[((r >> 8) ^ data[i]) & 0xFFu];
  return r;
}
