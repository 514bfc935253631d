// One exception rule of a chain: its 72-byte wire image (which is also how
// it is held in memory) and its 52-byte stored form in documents.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/IPv4.h"

class ArchiveReader;
class ArchiveWriter;

std::string DottedDecimal(const IPv4& a);

namespace ruleflag {
constexpr uint16_t kSrcRange = 0x0008;
constexpr uint16_t kDstRange = 0x0010;
}  // namespace ruleflag

struct RuleEntry {
  static constexpr size_t kWireSize = 72;
  static constexpr size_t kStoredSize = 52;
  static constexpr size_t kMaxPorts = 10;

  uint32_t next = 0;             // offset 0
  IPv4 src{};                    // 4
  IPv4 dst{};                    // 8
  IPv4 srcMask{};                // 12
  IPv4 dstMask{};                // 16
  uint32_t via = 0;              // 20
  uint32_t viaDevice = 0;        // 24
  uint16_t flags = 0;            // 28
  uint16_t srcPortCount = 0;     // 30
  uint16_t dstPortCount = 0;     // 32
  std::array<uint16_t, kMaxPorts> ports{};  // 34
  uint16_t padding = 0;          // 54
  uint32_t packetCount = 0;      // 56
  uint32_t byteCount = 0;        // 60
  uint8_t tosAnd = 0;            // 64
  uint8_t tosXor = 0;            // 65
  std::array<uint8_t, 6> tail{}; // 66

  // The defaults of a rule built by this program: TOS and-mask 0xFF.
  static RuleEntry NewRule();

  void ToWire(uint8_t out[kWireSize]) const;
  static RuleEntry FromWire(const uint8_t in[kWireSize]);

  void Store(ArchiveWriter& ar) const;
  // Fields not in the stored form come back zero.
  static bool Load(ArchiveReader& ar, RuleEntry& out);

  bool operator==(const RuleEntry&) const = default;
};
