// One entry of the gateway's masquerading table and its display line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/RuleEntry.h"

struct MasqEntry {
  static constexpr size_t kWireSize = 16;
  uint16_t protocol = 0;  // all fields arrive in network byte order
  uint16_t srcPort = 0;
  uint16_t dstPort = 0;
  uint16_t masqPort = 0;
  IPv4 src{};
  IPv4 dst{};

  static MasqEntry FromWire(const uint8_t in[kWireSize]);
  void ToWire(uint8_t out[kWireSize]) const;
};

// "%s\t%s\t   %d\t    %d\t  %s\t     %d": protocol in capitals (ALL PROTOCOLS
// for codes other than 1 to 3), source address, source port, masquerading
// port, destination address, destination port.
std::string FormatMasqLine(const MasqEntry& e);
