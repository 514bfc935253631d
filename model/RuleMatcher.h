// Which rule of a chain a packet meets: the first whose addresses, protocol
// and ports all agree, else the chain's policy. This is the meaning the
// kernel backend installs, so the rule dialog's "Test a packet", the command
// line's trace and the kernel tests' expected fates all come from here.
// The rules are stateless, as the kernel backend installs them; the one
// exception, the replies of masqueraded flows that the forward chain lets
// back before any rule, is no new packet and is not modelled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "proto/RuleEntry.h"
#include "proto/RuleSupport.h"

// IP protocol numbers of the protocols a rule can name.
namespace ipproto {
constexpr uint8_t kIcmp = 1;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
}  // namespace ipproto

struct Packet {
  uint8_t protocol = ipproto::kTcp;  // IP protocol number
  IPv4 src{};
  uint16_t srcPort = 0;  // tcp and udp only
  IPv4 dst{};
  uint16_t dstPort = 0;
  bool operator==(const Packet&) const = default;
};

// The IP protocol a rule's protocol code names; none for "All protocols".
std::optional<uint8_t> IpProtocolOf(uint16_t code);
// Whether packets of this IP protocol carry the ports a rule can name.
bool HasPorts(uint8_t ipProtocol);

// The name of an action: "accept", "convert", "reject" or "block".
std::string RuleActionName(RuleAction action);

// Whether the rule's addresses, protocol and ports take the packet, as the
// kernel backend reads an entry (RuleSupport.h); meaningful only for a rule
// that the kernel backend accepts.
bool RuleMatches(const RuleEntry& rule, const Packet& packet);

struct MatchResult {
  enum class Kind {
    kRule,     // rule met
    kPolicy,   // no rule met: the policy applies
    kRefused,  // the packet reaches a rule (or the policy) that the kernel backend refuses
  };
  Kind kind = Kind::kPolicy;
  std::optional<size_t> rule;  // from 0: the rule met or refused; none for the policy
  RuleAction action = RuleAction::kBlock;  // kRule and kPolicy
  std::string refusal;  // kRefused: why the kernel backend cannot install it
};

// chain is the chain code (forward 0, input 1, output 2): what the kernel
// backend refuses depends on it. Rules after the one met are not examined.
MatchResult MatchPacket(uint16_t chain, std::span<const RuleEntry> rules, uint16_t policy,
                        const Packet& packet);
