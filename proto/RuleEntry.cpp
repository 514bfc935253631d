/*
 * Moves a rule between its struct, the 72-byte wire image and the shorter stored form. The wire
 * pair keeps every field at a fixed offset, with numbers little-endian and addresses in octet
 * order. The stored pair depends on Store and Load naming the same fields in the same sequence.
 * Port counts are carried over unchecked; KernelUnsupportedReason tests them later.
 */
#include "proto/RuleEntry.h"

#include <cstring>

#include "proto/Archive.h"

namespace {
// Low byte first, whatever the machine's own order: port 22 becomes 0x16 0x00.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(Get16(p)) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}
IPv4 GetAddr(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
void WriteAddr(ArchiveWriter& ar, const IPv4& a) { ar.WriteBytes(a.data(), 4); }
}  // namespace

std::string DottedDecimal(const IPv4& a) {
  // std::to_string takes the octets as int, so they come out as numbers and not as characters.
  return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) +
         '.' + std::to_string(a[3]);
}

// A plain RuleEntry has and-mask 0, which together with xor-mask 0 KernelUnsupportedReason
// refuses.
RuleEntry RuleEntry::NewRule() {
  RuleEntry e;
  e.tosAnd = 0xFF;
  return e;
}

void RuleEntry::ToWire(uint8_t out[kWireSize]) const {
  Put32(out + 0, next);
  std::memcpy(out + 4, src.data(), 4);
  std::memcpy(out + 8, dst.data(), 4);
  std::memcpy(out + 12, srcMask.data(), 4);
  std::memcpy(out + 16, dstMask.data(), 4);
  Put32(out + 20, via);
  Put32(out + 24, viaDevice);
  Put16(out + 28, flags);
  Put16(out + 30, srcPortCount);
  Put16(out + 32, dstPortCount);
  // Ten ports of two bytes fill offsets 34 to 53, directly before the padding.
  for (size_t i = 0; i < kMaxPorts; ++i) Put16(out + 34 + 2 * i, ports[i]);
  Put16(out + 54, padding);
  Put32(out + 56, packetCount);
  Put32(out + 60, byteCount);
  out[64] = tosAnd;
  out[65] = tosXor;
  std::memcpy(out + 66, tail.data(), tail.size());
}

RuleEntry RuleEntry::FromWire(const uint8_t in[kWireSize]) {
  RuleEntry e;
  e.next = Get32(in + 0);
  e.src = GetAddr(in + 4);
  e.dst = GetAddr(in + 8);
  e.srcMask = GetAddr(in + 12);
  e.dstMask = GetAddr(in + 16);
  e.via = Get32(in + 20);
  e.viaDevice = Get32(in + 24);
  e.flags = Get16(in + 28);
  e.srcPortCount = Get16(in + 30);
  e.dstPortCount = Get16(in + 32);
  for (size_t i = 0; i < kMaxPorts; ++i) e.ports[i] = Get16(in + 34 + 2 * i);
  e.padding = Get16(in + 54);
  e.packetCount = Get32(in + 56);
  e.byteCount = Get32(in + 60);
  e.tosAnd = in[64];
  e.tosXor = in[65];
  std::memcpy(e.tail.data(), in + 66, e.tail.size());
  return e;
}

// Leaves out next, via, viaDevice, padding and tail, 20 bytes in all, which is the difference
// between 72 and 52. A rule with a via address therefore loses it when stored.
void RuleEntry::Store(ArchiveWriter& ar) const {
  WriteAddr(ar, src);
  WriteAddr(ar, dst);
  WriteAddr(ar, srcMask);
  WriteAddr(ar, dstMask);
  ar.WriteU16(flags);
  ar.WriteU16(srcPortCount);
  ar.WriteU16(dstPortCount);
  for (uint16_t p : ports) ar.WriteU16(p);
  ar.WriteU32(packetCount);
  ar.WriteU32(byteCount);
  ar.WriteU8(tosAnd);
  ar.WriteU8(tosXor);
}

// Reads into a local entry and assigns it only when every read succeeded, so a failed load leaves
// the caller's entry as it was.
bool RuleEntry::Load(ArchiveReader& ar, RuleEntry& out) {
  RuleEntry e;
  ar.ReadBytes(e.src.data(), 4);
  ar.ReadBytes(e.dst.data(), 4);
  ar.ReadBytes(e.srcMask.data(), 4);
  ar.ReadBytes(e.dstMask.data(), 4);
  ar.ReadU16(e.flags);
  ar.ReadU16(e.srcPortCount);
  ar.ReadU16(e.dstPortCount);
  for (uint16_t& p : e.ports) ar.ReadU16(p);
  ar.ReadU32(e.packetCount);
  ar.ReadU32(e.byteCount);
  ar.ReadU8(e.tosAnd);
  ar.ReadU8(e.tosXor);
  if (ar.Failed()) return false;
  out = e;
  return true;
}
