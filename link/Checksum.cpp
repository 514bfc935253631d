/*
 * Shifts the data through the register bit by bit, highest bit first; empty input gives 0.
 */
#include "link/Checksum.h"

uint32_t Checksum(const uint8_t* data, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      // Bit 15 alone decides, whatever stands above it. The single byte 0x01 gives 0x1021.
      const uint32_t t = ((r >> 15) ^ (data[i] >> bit)) & 1u;
      r <<= 1;
      if (t) r ^= 0x1021u;
    }
  }
  return r;
}
