#pragma once
#include <cstddef>
#include <cstdint>

// CRC with polynomial 0x1021 in a 32-bit register that is never cut back to
// 16 bits; the low half is CRC-16/XMODEM. Both peers compare all 32 bits.
uint32_t Checksum(const uint8_t* data, size_t length);
