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

using Table = std::array<uint32_t, 256>;

constexpr Table MakeTable() {
  Table table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = OneByte(static_cast<uint8_t>(i));
  return table;
}

constexpr Table kTable = MakeTable();

constexpr uint32_t Step(uint32_t r, uint8_t b) { return (r << 8) ^ kTable[((r >> 8) ^ b) & 0xFFu]; }

// Eight bytes at a time: after four steps the register's old bits have been
// shifted out of its 32, and what the steps feed back is linear in the
// bytes, so byte i of eight (the first two XORed with the register's bits 8
// to 15 and 0 to 7) contributes kAhead[i][byte] on its own: eight lookups
// of which only two wait for the last eight bytes' result.
constexpr size_t kAtOnce = 8;

constexpr std::array<Table, kAtOnce> MakeAhead() {
  std::array<Table, kAtOnce> ahead{};
  for (unsigned i = 0; i < kAtOnce; ++i)
    for (unsigned v = 0; v < 256; ++v) {
      uint32_t r = 0;
      for (unsigned at = 0; at < kAtOnce; ++at) r = Step(r, at == i ? static_cast<uint8_t>(v) : 0);
      ahead[i][v] = r;
    }
  return ahead;
}

constexpr std::array<Table, kAtOnce> kAhead = MakeAhead();
}  // namespace

uint32_t Checksum(const uint8_t* data, size_t length) {
  // Zero bytes ahead of the first change nothing in a register that starts
  // at zero, so the short block goes first, as if led by zeros, and no byte
  // is left for steps of one.
  const size_t lead = length % kAtOnce;
  uint32_t r = 0;
  for (size_t k = 0; k < lead; ++k) r ^= kAhead[kAtOnce - lead + k][data[k]];
  for (size_t i = lead; i < length; i += kAtOnce)
    r = kAhead[0][((r >> 8) ^ data[i]) & 0xFFu] ^ kAhead[1][(r ^ data[i + 1]) & 0xFFu] ^
        kAhead[2][data[i + 2]] ^ kAhead[3][data[i + 3]] ^ kAhead[4][data[i + 4]] ^
        kAhead[5][data[i + 5]] ^ kAhead[6][data[i + 6]] ^ kAhead[7][data[i + 7]];
  return r;
}
