// One kept change of the firewall: its number, when, by whom, a one-line
// summary of what it changed and the whole firewall after it. Stored one
// file per revision in the history folder of the state directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "proto/RevisionInfo.h"
#include "server/backend/Chains.h"

namespace corvaned {
using ::RevisionInfo;

struct Revision {
  RevisionInfo info;
  FirewallState firewall;
};

// "CVR1", the revision's info (WriteRevisionInfo), then per chain (forward, output, input) its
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
