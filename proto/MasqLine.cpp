/*
 * Converts a masquerading table entry between its 16-byte wire image and host-order numbers, and
 * renders it as one tab-separated text line. Ports and protocol go through the two big-endian
 * helpers, while addresses are copied byte by byte.
 */
#include "proto/MasqLine.h"

#include <cstdio>

#include "proto/Vocabulary.h"

namespace {
// High byte first: the bytes 0x01 0xBB give 443. The helpers in RuleEntry.cpp use the opposite
// order, so the two pairs cannot be exchanged.
uint16_t GetNet16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutNet16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
}  // namespace

MasqEntry MasqEntry::FromWire(const uint8_t in[kWireSize]) {
  MasqEntry e;
  e.protocol = GetNet16(in + 0);
  e.srcPort = GetNet16(in + 2);
  e.dstPort = GetNet16(in + 4);
  e.masqPort = GetNet16(in + 6);
  e.src = {in[8], in[9], in[10], in[11]};
  e.dst = {in[12], in[13], in[14], in[15]};
  return e;
}

void MasqEntry::ToWire(uint8_t out[kWireSize]) const {
  PutNet16(out + 0, protocol);
  PutNet16(out + 2, srcPort);
  PutNet16(out + 4, dstPort);
  PutNet16(out + 6, masqPort);
  for (size_t i = 0; i < 4; ++i) {
    out[8 + i] = src[i];
    out[12 + i] = dst[i];
  }
}

std::string FormatMasqLine(const MasqEntry& e) {
  std::string proto = ProtocolName(e.protocol);
  for (char& c : proto)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  char line[160];
  std::snprintf(line, sizeof line, "%s\t%s\t   %d\t    %d\t  %s\t     %d", proto.c_str(),
                DottedDecimal(e.src).c_str(), static_cast<int>(e.srcPort),
                static_cast<int>(e.masqPort), DottedDecimal(e.dst).c_str(),
                static_cast<int>(e.dstPort));
  return line;
}
