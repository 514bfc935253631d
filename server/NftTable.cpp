/*
 * Turns a JSON listing of the nftables table into each chain's policy, rules and rule handles. One
 * pass over the items collects them; the policies are worked out afterwards, because a base chain
 * and the rule that refines its policy are separate items. Beside the chains it keeps a shape, the
 * listing as text without its counter values.
 */
#include "server/NftTable.h"

#include <optional>

#include "server/NftRuleset.h"

namespace corvaned {
namespace {
using nlohmann::json;

// Matches either of the two nftables names a chain has; rulesChain tells which one, and is left
// untouched when neither fits.
std::optional<uint16_t> ChainOf(const std::string& name, bool& rulesChain) {
  for (uint16_t c : chain::kOrder) {
    if (name == nft::BaseChain(c)) {
      rulesChain = false;
      return c;
    }
    if (name == nft::RulesChain(c)) {
      rulesChain = true;
      return c;
    }
  }
  return std::nullopt;
}

const json* CounterOf(const json& rule) {
  for (const json& e : rule.value("expr", json::array()))
    if (e.contains("counter") && e["counter"].is_object()) return &e["counter"];
  return nullptr;
}

// The rule with its counter's values taken out.
json WithoutCounter(json rule) {
  // Nulled, not erased: a counter that appears or goes still changes the shape, while moving
  // packet and byte counts do not.
  if (rule.contains("expr"))
    for (json& e : rule["expr"])
      if (e.contains("counter")) e["counter"] = nullptr;
  return rule;
}
}  // namespace

FirewallState KernelTable::State() const {
  FirewallState s;
  for (size_t i = 0; i < s.size(); ++i) s[i] = chains[i].state;
  return s;
}

bool DecodeTable(const json& listing, KernelTable& out, std::string& error) {
  out = KernelTable{};
  std::array<std::string, 3> basePolicy;
  std::array<bool, 3> policyRule{};
  json shape = json::array();
  for (const json& item : listing.value("nftables", json::array())) {
    if (item.contains("metainfo")) continue;
    if (item.contains("rule")) {
      const json& rule = item["rule"];
      // Added before the chain is looked up, so rules of chains that are not decoded count in the
      // shape too.
      shape.push_back(WithoutCounter(rule));
      bool rulesChain = false;
      const auto c = ChainOf(rule.value("chain", ""), rulesChain);
      if (!c) continue;  // postrouting
      const std::string comment = rule.value("comment", "");
      if (!rulesChain) {
        if (comment == nft::kPolicyComment) policyRule[*c] = true;
        continue;
      }
      // The entry is read back from the rule's comment, not from its expressions, so a rule whose
      // comment does not decode fails the whole listing.
      auto entry = nft::EntryFromComment(comment);
      if (!entry) {
        error = "a rule of " + nft::RulesChain(*c) + " is not one the daemon made";
        return false;
      }
      if (const json* counter = CounterOf(rule)) {
        entry->packetCount = static_cast<uint32_t>(counter->value("packets", uint64_t{0}));
        entry->byteCount = static_cast<uint32_t>(counter->value("bytes", uint64_t{0}));
      }
      // Rules and handles grow together: handles[i] belongs to rules[i].
      out.chains[*c].state.rules.push_back(*entry);
      out.chains[*c].handles.push_back(rule.value("handle", uint64_t{0}));
    } else {
      shape.push_back(item);
      if (item.contains("chain")) {
        bool rulesChain = false;
        const json& ch = item["chain"];
        const auto c = ChainOf(ch.value("name", ""), rulesChain);
        if (c && !rulesChain) basePolicy[*c] = ch.value("policy", "");
      }
    }
  }
  for (uint16_t c : chain::kOrder) {
    // Two base policies and a marker rule make four policies: "drop" with the marker is kReject,
    // without it kBlock. A chain that was not listed left its string empty and ends in the error
    // below.
    if (basePolicy[c] == "accept") {
      out.chains[c].state.policy = policyRule[c] ? action::kConvert : action::kAccept;
    } else if (basePolicy[c] == "drop") {
      out.chains[c].state.policy = policyRule[c] ? action::kReject : action::kBlock;
    } else {
      error = "the " + nft::BaseChain(c) + " chain is missing";
      return false;
    }
  }
  out.shape = shape.dump();
  return true;
}
}  // namespace corvaned
