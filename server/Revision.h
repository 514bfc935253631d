// One kept change of the firewall: its number, when, by whom, a one-line
// summary of what it changed and the whole firewall after it. Stored one
// file per revision in the history folder of the state directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/backend/Chains.h"

namespace corvaned {
struct RevisionInfo {
  uint32_t number = 0;
  int64_t time = 0;  // seconds since 1970, UTC
  std::string user;
  std::string address;
  std::string summary;
  bool operator==(const RevisionInfo&) const = default;
};

struct Revision {
  RevisionInfo info;
  FirewallState firewall;
};

// "CVR1", the number, the time (two 32-bit halves), user, address and
// summary as archive strings, then per chain (forward, output, input) its
// policy, its rule count and each rule's whole 72-byte image.
std::string EncodeRevision(const Revision& r);
// None unless the bytes are one whole revision with known policies and at
// most kMaxRules rules per chain.
std::optional<Revision> DecodeRevision(const std::string& bytes);
// "00000042.rev"
std::string RevisionFileName(uint32_t number);
// The number of a revision file's name, none for any other name.
std::optional<uint32_t> RevisionFileNumber(const std::string& name);
}  // namespace corvaned
