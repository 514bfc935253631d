// The daemon's nftables table, built as the kernel's netlink messages from
// the entries' fields (no user text is ever parsed). Layout of
// `table ip corvane`:
//   base chains input, output, forward (filter hooks): [forward: accept
//     replies of masqueraded flows], jump to the chain's rules, [the rule that
//     stands for a reject or convert policy]; the base policy accept or drop;
//   regular chains input_rules, output_rules, forward_rules: one kernel rule
//     per entry, in order, each carrying the entry's bytes in its comment;
//   nat chain postrouting: masquerades the packets that convert marked.
// With IPv6 policies, `table ip6 corvane` holds the same three base chains
// with the chains' policies for IPv6 (reject: drop and a final reject;
// convert: accept, nothing is masqueraded), input and output first letting
// neighbour discovery and router advertisements through. The entries are
// IPv4 and never reach it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/backend/Chains.h"
#include "server/kernel/NftTransaction.h"

namespace corvaned::nft {
inline constexpr const char* kTable = "corvane";
inline constexpr const char* kPostrouting = "postrouting";
// The packet mark bit that convert sets and postrouting masquerades.
inline constexpr uint32_t kConvertMark = 0x00C0A000;

std::string BaseChain(uint16_t chain);   // "forward", "input", "output"
std::string RulesChain(uint16_t chain);  // "forward_rules", ...

// The comment that identifies a kernel rule as the given entry.
std::string EntryComment(const RuleEntry& e);
std::optional<RuleEntry> EntryFromComment(std::string_view comment);
// Comments of the daemon's own structural rules.
inline constexpr const char* kRepliesComment = "corvane:replies";
inline constexpr const char* kPolicyComment = "corvane:policy";

// Appends the entry's rule to the chain, counters seeded from it. The entry
// must have passed KernelUnsupportedReason.
void AddEntry(NftTransaction& t, uint16_t chain, const RuleEntry& e);
void DeleteRule(NftTransaction& t, uint16_t chain, uint64_t handle);

// Makes one chain hold exactly the given state, the table existing: its
// base chain (policy), and with rules also its entries.
void RebuildChain(NftTransaction& t, uint16_t chain, const ChainState& state, bool rules = true);
// Makes the IPv6 base chain hold the policy, the ip6 table existing.
void RebuildIp6Chain(NftTransaction& t, uint16_t chain, uint16_t policy);
// Replaces the whole table (and with ipv6 the ip6 table) with the state;
// without ipv6 the ip6 table is removed.
void ReplaceTable(NftTransaction& t, const FirewallState& state, bool ipv6);
inline constexpr const char* kNdComment = "corvane:nd";
}  // namespace corvaned::nft
