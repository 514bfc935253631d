/*
 * Packs a revision into bytes and back, and maps revision numbers to file names. The layout is the
 * magic, the revision's info, then each chain's policy, rule count and rules in the order of
 * chain::kOrder; reader and writer must keep the same order. Decoding gives nothing at all rather
 * than a partly filled revision.
 */
#include "server/backend/Revision.h"

#include <cstdio>
#include <span>

#include "proto/Archive.h"

namespace corvaned {
namespace {
constexpr char kMagic[] = "CVR1";

// Rules in their whole 72-byte image: a revert gives back every bit.
void WriteChains(ArchiveWriter& ar, const FirewallState& firewall) {
  for (const uint16_t c : chain::kOrder) {
    ar.WriteU16(firewall[c].policy);
    ar.WriteU32(static_cast<uint32_t>(firewall[c].rules.size()));
    uint8_t wire[RuleEntry::kWireSize];
    for (const RuleEntry& e : firewall[c].rules) {
      e.ToWire(wire);
      ar.WriteBytes(wire, sizeof wire);
    }
  }
}

bool ReadChains(ArchiveReader& ar, FirewallState& firewall) {
  for (const uint16_t c : chain::kOrder) {
    uint32_t count = 0;
    // The count is held to kMaxRules before the loop, so a damaged file cannot make it grow the
    // chain without bound.
    if (!ar.ReadU16(firewall[c].policy) || !IsPolicy(firewall[c].policy) || !ar.ReadU32(count) ||
        count > kMaxRules)
      return false;
    uint8_t wire[RuleEntry::kWireSize];
    for (uint32_t i = 0; i < count; ++i) {
      if (!ar.ReadBytes(wire, sizeof wire)) return false;
      firewall[c].rules.push_back(RuleEntry::FromWire(wire));
    }
  }
  // Bytes left over after the last chain make the whole revision invalid.
  return ar.AtEnd();
}
}  // namespace

std::string EncodeRevision(const Revision& r) {
  ArchiveWriter ar;
  ar.WriteBytes(reinterpret_cast<const uint8_t*>(kMagic), 4);
  WriteRevisionInfo(ar, r.info);
  WriteChains(ar, r.firewall);
  return std::string(reinterpret_cast<const char*>(ar.Bytes().data()), ar.Bytes().size());
}

std::optional<Revision> DecodeRevision(const std::string& bytes) {
  ArchiveReader ar(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  uint8_t magic[4] = {};
  Revision r;
  ar.ReadBytes(magic, 4);
  if (!ReadRevisionInfo(ar, r.info) || std::string(reinterpret_cast<char*>(magic), 4) != kMagic)
    return std::nullopt;
  if (!ReadChains(ar, r.firewall)) return std::nullopt;
  return r;
}

std::string RevisionFileName(uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08u.rev", number);
  return name;
}

std::optional<uint32_t> RevisionFileNumber(const std::string& name) {
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".rev") != 0) return std::nullopt;
  uint64_t n = 0;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    // Ten digits are enough for UINT32_MAX, and stopping there keeps n far from overflowing its 64
    // bits.
    if (name[i] < '0' || name[i] > '9' || i >= 10) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  // Formatting the number again admits one spelling for each: "00000007.rev" gives 7, while
  // "7.rev" is refused.
  if (n == 0 || n > UINT32_MAX || RevisionFileName(static_cast<uint32_t>(n)) != name)
    return std::nullopt;
  return static_cast<uint32_t>(n);
}
}  // namespace corvaned
