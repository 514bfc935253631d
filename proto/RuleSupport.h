// What the gateway's kernel firewall (nftables) can express, and how it reads
// an entry. The daemon's kernel backend refuses what these functions refuse,
// and the packet matcher judges a packet by the same reading, so the two
// never disagree.
//
// Reading of an entry, as the kernel backend installs it:
// - addresses: a packet matches when (its address AND mask) equals (the
//   entry's address AND mask); mask 0 matches every address;
// - ports: a side with count 0 matches every port; otherwise its ports form
//   one set; with the side's range bit set it has exactly two ports, the
//   range from the first to the second;
// - any port implies the protocol (tcp or udp);
// - the action is read as ActionName reads it (convert, accept, reject, block).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/RuleEntry.h"

struct PortRange {
  uint16_t first = 0;
  uint16_t last = 0;
  bool operator==(const PortRange&) const = default;
};

enum class RuleAction : uint8_t { kAccept, kConvert, kReject, kBlock };

// The action of a flags word (a rule's flags, or a policy value).
RuleAction ActionOf(uint16_t flags);

// The ports of one side as matched; empty means every port. Only meaningful
// for an entry that KernelUnsupportedReason accepts.
std::vector<PortRange> SourcePorts(const RuleEntry& e);
std::vector<PortRange> DestinationPorts(const RuleEntry& e);

// The DSCP value (0..63) an accepted packet gets, or none when the entry
// leaves the TOS byte alone.
std::optional<uint8_t> DscpSet(const RuleEntry& e);

// Why the entry cannot be installed in the chain as it says, or none when it
// can. chainCode: 0 forward, 1 input, 2 output.
std::optional<std::string> KernelUnsupportedReason(uint16_t chainCode, const RuleEntry& e);

// Why the policy value cannot be a policy of the chain, or none when it can.
std::optional<std::string> KernelPolicyUnsupportedReason(uint16_t chainCode, uint16_t policy);
