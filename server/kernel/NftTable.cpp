/*
 * Turns a JSON ruleset listing into the daemon's own state and into a shape that can be compared
 * later. DecodeTable walks the items once: rules of the rules chains become entries with handles,
 * while base chains and their policy rules together give each chain's policy. ShapeOf reduces the
 * same items to what stays equal while only counters move, and AppendShape adds a second table's
 * items in that form. DescribeChange splits two such shapes by chain and words the differences.
 * Field does most of the reading, so an odd value gives a fallback and not an exception.
 */
#include "server/kernel/NftTable.h"

#include <map>
#include <optional>

#include "server/kernel/NftRuleset.h"

namespace corvaned {
namespace {
using nlohmann::json;

// Tells both which chain a kernel name belongs to and which of its two kernel chains it is.
// rulesChain is written only on a match, and any other name, such as postrouting, gives nullopt.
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

// Finds the rule's first counter that has values. The pointer leads into the listing, so it is
// valid only as long as that is.
const json* CounterOf(const json& rule) {
  const auto expr = rule.find("expr");
  if (expr == rule.end() || !expr->is_array()) return nullptr;
  for (const json& e : *expr) {
    if (!e.is_object()) continue;
    const auto counter = e.find("counter");
    if (counter != e.end() && counter->is_object()) return &*counter;
  }
  return nullptr;
}

// A field of a listed object, or fallback when the object or field is not
// there or not of the type asked (the listing may hold anything).
template <class T>
T Field(const json& object, const char* key, T fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->get<std::string>() : fallback;
  } else {
    // The parser stores whole numbers from zero up as unsigned, so a negative number or a fraction
    // gives the fallback.
    return it->is_number_unsigned() ? it->get<T>() : fallback;
  }
}

// The rule with its counter's values taken out.
json WithoutCounter(json rule) {
  // The counter key stays, with null for its values: 5 packets and 9 packets compare equal, yet a
  // rule that lost its counter still differs. The rule's handle also stays, so a rule deleted and
  // added again changes the shape.
  if (rule.is_object() && rule.contains("expr") && rule["expr"].is_array())
    for (json& e : rule["expr"])
      if (e.is_object() && e.contains("counter")) e["counter"] = nullptr;
  return rule;
}

// A listed item as the shape keeps it: a rule unwrapped and without its
// counter's values, anything else as listed.
json ShapeOf(const json& item) {
  return item.contains("rule") ? WithoutCounter(item["rule"]) : item;
}
}  // namespace

FirewallState KernelTable::State() const {
  FirewallState s;
  for (size_t i = 0; i < s.size(); ++i) s[i] = chains[i].state;
  return s;
}

// Clears out first, so nothing of an earlier listing remains. On failure out may hold the entries
// read so far, but its shape stays empty, as that is set only at the end.
bool DecodeTable(const json& listing, KernelTable& out, std::string& error) {
  out = KernelTable{};
  std::array<std::string, 3> basePolicy;
  std::array<bool, 3> policyRule{};
  json shape = json::array();
  const auto items = listing.find("nftables");
  if (items == listing.end() || !items->is_array()) {
    error = "the listing holds no table";
    return false;
  }
  for (const json& item : *items) {
    if (!item.is_object() || item.contains("metainfo")) continue;
    if (item.contains("rule")) {
      const json& rule = item["rule"];
      // Comes before the chain is looked up, so that rules of postrouting and of unknown chains
      // count in the shape too.
      shape.push_back(ShapeOf(item));
      bool rulesChain = false;
      const auto c = ChainOf(Field<std::string>(rule, "chain", ""), rulesChain);
      if (!c) continue;  // postrouting
      const std::string comment = Field<std::string>(rule, "comment", "");
      // Rules of a base chain are never entries. Only the policy rule matters here, as it tells
      // reject from block and convert from accept below.
      if (!rulesChain) {
        if (comment == nft::kPolicyComment) policyRule[*c] = true;
        continue;
      }
      auto entry = nft::EntryFromComment(comment);
      if (!entry) {
        error = "a rule of " + nft::RulesChain(*c) + " is not one the daemon made";
        return false;
      }
      if (const json* counter = CounterOf(rule)) {
        // Low 32 bits: what the client's record holds.
        entry->packetCount = static_cast<uint32_t>(Field<uint64_t>(*counter, "packets", 0));
        // A counter of 4294967300 bytes, 2^32 + 4, is read as 4.
        entry->byteCount = static_cast<uint32_t>(Field<uint64_t>(*counter, "bytes", 0));
      }
      // Both lists grow together, so handles[i] always belongs to rules[i]; deleting one entry's
      // rule depends on that.
      out.chains[*c].state.rules.push_back(*entry);
      out.chains[*c].handles.push_back(Field<uint64_t>(rule, "handle", 0));
    } else {
      shape.push_back(ShapeOf(item));
      if (item.contains("chain")) {
        bool rulesChain = false;
        const json& ch = item["chain"];
        const auto c = ChainOf(Field<std::string>(ch, "name", ""), rulesChain);
        if (c && !rulesChain) basePolicy[*c] = Field<std::string>(ch, "policy", "");
      }
    }
  }
  // The kernel knows only accept and drop, so the policy rule decides the rest: accept with it is
  // convert, drop with it is reject. A base chain that was not listed matches neither and fails
  // the decoding.
  for (uint16_t c : chain::kOrder) {
    if (basePolicy[c] == "accept") {
      out.chains[c].state.policy = policyRule[c] ? action::kConvert : action::kAccept;
    } else if (basePolicy[c] == "drop") {
      out.chains[c].state.policy = policyRule[c] ? action::kReject : action::kBlock;
    } else {
      error = "the " + nft::BaseChain(c) + " chain is missing";
      return false;
    }
  }
  out.shape = std::move(shape);
  return true;
}

std::vector<OtherFilter> OtherFiltersOf(const json& chains) {
  std::vector<OtherFilter> out;
  const auto items = chains.find("nftables");
  if (items == chains.end() || !items->is_array()) return out;
  for (const json& item : *items) {
    if (!item.is_object() || !item.contains("chain")) continue;
    const json& c = item["chain"];
    OtherFilter f{Field<std::string>(c, "family", ""), Field<std::string>(c, "table", ""),
                  Field<std::string>(c, "name", ""), Field<std::string>(c, "hook", ""), 0,
                  Field<std::string>(c, "policy", "accept")};
    const bool family = f.family == "ip" || f.family == "ip6" || f.family == "inet";
    const bool hook = f.hook == "input" || f.hook == "output" || f.hook == "forward" ||
                      f.hook == "postrouting";
    // Only ip and ip6 tables of this name are the daemon's; an inet table of the same name is
    // reported as another's. Regular chains have no hook and were ruled out by the test above.
    const bool ours = f.table == nft::kTable && f.family != "inet";
    if (!family || !hook || ours) continue;
    // Read without Field, which takes unsigned numbers only, because priorities may be negative. A
    // priority that is not a whole number leaves 0.
    if (c.contains("prio") && c["prio"].is_number_integer()) f.priority = c["prio"].get<int>();
    out.push_back(std::move(f));
  }
  return out;
}

void AppendShape(const json& listing, json& shape) {
  const auto items = listing.find("nftables");
  if (items == listing.end() || !items->is_array()) return;
  for (const json& item : *items)
    if (item.is_object() && !item.contains("metainfo")) shape.push_back(ShapeOf(item));
}

namespace {
// "forward", or "ip6 forward" for a chain of the ip6 table.
std::string ChainKey(const json& object, const char* nameKey) {
  const std::string family = Field<std::string>(object, "family", "ip");
  const std::string name = Field<std::string>(object, nameKey, "");
  return family == "ip" ? name : family + " " + name;
}

struct ShapeParts {
  std::map<std::string, json> chains;              // by name
  std::map<std::string, std::vector<json>> rules;  // by chain, without handles
};

// Sorts a shape's items by chain and drops the handles, so that chains and rules made again with
// the same content compare equal. Rules are told by their expr, since ShapeOf has removed the
// wrapper that named them.
ShapeParts PartsOf(const json& shape) {
  ShapeParts parts;
  if (!shape.is_array()) return parts;
  for (const json& item : shape) {
    if (!item.is_object()) continue;
    if (item.contains("expr")) {  // a rule, as DecodeTable keeps it
      json rule = item;
      rule.erase("handle");
      parts.rules[ChainKey(item, "chain")].push_back(std::move(rule));
    } else if (item.contains("chain") && item["chain"].is_object()) {
      json chain = item["chain"];
      chain.erase("handle");
      parts.chains[ChainKey(item["chain"], "name")] = std::move(chain);
    }
  }
  return parts;
}
}  // namespace

// Rules are compared only for chains present on both sides, as an added or removed chain is
// already reported as such. Their order counts: two swapped rules give "changed (3 rules, 3
// before)".
std::string DescribeChange(const json& before, const json& after) {
  const ShapeParts was = PartsOf(before), is = PartsOf(after);
  std::vector<std::string> found;
  for (const auto& [name, chain] : is.chains) {
    const auto old = was.chains.find(name);
    if (old == was.chains.end())
      found.push_back("chain " + name + " added");
    else if (old->second != chain)
      found.push_back("chain " + name + " changed (hook, priority or policy)");
  }
  for (const auto& [name, chain] : was.chains)
    if (!is.chains.count(name)) found.push_back("chain " + name + " removed");
  for (const auto& [name, chain] : is.chains) {
    if (!was.chains.count(name)) continue;
    const auto old = was.rules.find(name), now = is.rules.find(name);
    const size_t oldCount = old == was.rules.end() ? 0 : old->second.size();
    const size_t newCount = now == is.rules.end() ? 0 : now->second.size();
    // The test for zero must come first: with no rules on either side both iterators may be end()
    // and must not be dereferenced. Equal counts above zero mean that both are valid.
    if (oldCount == newCount && (oldCount == 0 || old->second == now->second)) continue;
    found.push_back("rules of " + name + " changed (" + std::to_string(newCount) + " rules, " +
                    std::to_string(oldCount) + " before)");
  }
  // Reached when the shapes differ only in what PartsOf leaves out, such as handles or the table
  // item itself.
  if (found.empty()) return "the table or its rules made anew";
  std::string text;
  for (const std::string& f : found) text += (text.empty() ? "" : "; ") + f;
  return text;
}
}  // namespace corvaned
