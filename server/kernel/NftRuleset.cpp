#include "server/kernel/NftRuleset.h"

#include "proto/RuleSupport.h"

namespace corvaned::nft {
namespace {
using nlohmann::json;

constexpr std::string_view kEntryPrefix = "corvane1:";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64[v & 63] : '=';
  }
  return out;
}

// Decodes exactly RuleEntry::kWireSize bytes (no padding since 72 = 3 * 24).
bool Unbase64(std::string_view text, uint8_t out[RuleEntry::kWireSize]) {
  if (text.size() != RuleEntry::kWireSize / 3 * 4) return false;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char* p = std::char_traits<char>::find(kBase64, 64, text[i + k]);
      if (!p) return false;
      v = (v << 6) | static_cast<uint32_t>(p - kBase64);
    }
    out[n++] = static_cast<uint8_t>(v >> 16);
    out[n++] = static_cast<uint8_t>(v >> 8);
    out[n++] = static_cast<uint8_t>(v);
  }
  return true;
}

json Payload(const char* protocol, const char* field) {
  return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}

json Match(json left, json right, const char* op = "==") {
  return {{"match", {{"op", op}, {"left", std::move(left)}, {"right", std::move(right)}}}};
}

std::string Address(const IPv4& a) { return DottedDecimal(a); }

int PrefixLength(const IPv4& mask) {
  const uint32_t m = (uint32_t{mask[0]} << 24) | (uint32_t{mask[1]} << 16) |
                     (uint32_t{mask[2]} << 8) | mask[3];
  int len = 0;
  while (len < 32 && (m & (0x80000000u >> len))) ++len;
  const uint32_t prefix = len == 0 ? 0 : ~uint32_t{0} << (32 - len);
  return m == prefix ? len : -1;
}

// Nothing for mask 0; a prefix where the mask is one; else address & mask.
void AddAddressMatch(json& expr, const char* field, const IPv4& address, const IPv4& mask) {
  IPv4 net;
  for (size_t i = 0; i < 4; ++i) net[i] = address[i] & mask[i];
  const int len = PrefixLength(mask);
  if (len == 0) return;
  if (len == 32)
    expr.push_back(Match(Payload("ip", field), Address(net)));
  else if (len > 0)
    expr.push_back(Match(Payload("ip", field), {{"prefix", {{"addr", Address(net)}, {"len", len}}}}));
  else
    expr.push_back(Match({{"&", json::array({Payload("ip", field), Address(mask)})}}, Address(net)));
}

void AddPortMatch(json& expr, const char* proto, const char* field,
                  const std::vector<PortRange>& ports) {
  if (ports.empty()) return;
  json items = json::array();
  for (const PortRange& r : ports) {
    if (r.first == r.last)
      items.push_back(r.first);
    else
      items.push_back({{"range", {r.first, r.last}}});
  }
  json right = items.size() == 1 ? items[0] : json{{"set", items}};
  expr.push_back(Match(Payload(proto, field), std::move(right)));
}

const char* ProtocolKeyword(uint16_t proto) {
  switch (proto) {
    case protocol::kTcp: return "tcp";
    case protocol::kUdp: return "udp";
    case protocol::kIcmp: return "icmp";
    default: return nullptr;
  }
}

json Counter(uint64_t packets, uint64_t bytes) {
  return {{"counter", {{"packets", packets}, {"bytes", bytes}}}};
}

json Mark() { return {{"meta", {{"key", "mark"}}}}; }

// Marks the packet for masquerading, keeping the mark's other bits.
json SetConvertMark() {
  return {{"mangle", {{"key", Mark()}, {"value", {{"|", json::array({Mark(), kConvertMark})}}}}}};
}

json Verdict(RuleAction a) {
  switch (a) {
    case RuleAction::kAccept:
    case RuleAction::kConvert: return {{"accept", nullptr}};
    case RuleAction::kReject: return {{"reject", nullptr}};
    case RuleAction::kBlock: return {{"drop", nullptr}};
  }
  return {{"drop", nullptr}};
}

json ChainRef(const std::string& name, const char* family = "ip") {
  return {{"family", family}, {"table", kTable}, {"name", name}};
}

json Rule(const std::string& chainName, json expr, const char* comment = nullptr,
          const char* family = "ip") {
  json rule = {{"family", family}, {"table", kTable}, {"chain", chainName}, {"expr", std::move(expr)}};
  if (comment) rule["comment"] = comment;
  return {{"add", {{"rule", std::move(rule)}}}};
}

json TableRef(const char* family) { return {{"table", {{"family", family}, {"name", kTable}}}}; }

// Adding first makes the delete succeed whether or not the table exists.
void DeleteTableCommands(json& batch, const char* family) {
  batch["nftables"].push_back({{"add", TableRef(family)}});
  batch["nftables"].push_back({{"delete", TableRef(family)}});
}

json BaseChainObject(uint16_t chain, uint16_t policy, const char* family = "ip") {
  json c = ChainRef(BaseChain(chain), family);
  c["type"] = "filter";
  c["hook"] = BaseChain(chain);
  c["prio"] = 0;
  const RuleAction a = ActionOf(policy);
  c["policy"] = a == RuleAction::kAccept || a == RuleAction::kConvert ? "accept" : "drop";
  return c;
}

void AddTableAndChains(json& batch) {
  batch["nftables"].push_back({{"add", TableRef("ip")}});
  json nat = ChainRef(kPostrouting);
  nat["type"] = "nat";
  nat["hook"] = "postrouting";
  nat["prio"] = 100;
  nat["policy"] = "accept";
  batch["nftables"].push_back({{"add", {{"chain", nat}}}});
  batch["nftables"].push_back(Rule(kPostrouting,
                                   json::array({Match({{"&", json::array({Mark(), kConvertMark})}},
                                                      kConvertMark),
                                                {{"masquerade", nullptr}}})));
}
}  // namespace

std::string BaseChain(uint16_t chain) { return ChainName(chain); }
std::string RulesChain(uint16_t chain) { return ChainName(chain) + "_rules"; }

std::string EntryComment(const RuleEntry& e) {
  uint8_t wire[RuleEntry::kWireSize];
  e.ToWire(wire);
  return std::string(kEntryPrefix) + Base64(wire, sizeof wire);
}

std::optional<RuleEntry> EntryFromComment(std::string_view comment) {
  if (comment.substr(0, kEntryPrefix.size()) != kEntryPrefix) return std::nullopt;
  uint8_t wire[RuleEntry::kWireSize];
  if (!Unbase64(comment.substr(kEntryPrefix.size()), wire)) return std::nullopt;
  return RuleEntry::FromWire(wire);
}

json AddEntryCommand(uint16_t chain, const RuleEntry& e) {
  json expr = json::array();
  AddAddressMatch(expr, "saddr", e.src, e.srcMask);
  AddAddressMatch(expr, "daddr", e.dst, e.dstMask);
  const uint16_t proto = e.flags & protocol::kMask;
  const auto src = SourcePorts(e), dst = DestinationPorts(e);
  const char* keyword = ProtocolKeyword(proto);
  if (keyword && src.empty() && dst.empty())
    expr.push_back(Match(Payload("ip", "protocol"), keyword));
  AddPortMatch(expr, keyword ? keyword : "tcp", "sport", src);
  AddPortMatch(expr, keyword ? keyword : "tcp", "dport", dst);
  expr.push_back(Counter(e.packetCount, e.byteCount));
  if (const auto dscp = DscpSet(e))
    expr.push_back({{"mangle", {{"key", Payload("ip", "dscp")}, {"value", *dscp}}}});
  const RuleAction a = ActionOf(e.flags);
  if (a == RuleAction::kConvert) expr.push_back(SetConvertMark());
  expr.push_back(Verdict(a));
  const std::string comment = EntryComment(e);
  return Rule(RulesChain(chain), std::move(expr), comment.c_str());
}

json DeleteRuleCommand(uint16_t chain, uint64_t handle) {
  return {{"delete",
           {{"rule", {{"family", "ip"}, {"table", kTable}, {"chain", RulesChain(chain)},
                      {"handle", handle}}}}}};
}

void RebuildChain(json& batch, uint16_t chain, const ChainState& state, bool withRules) {
  json& cmds = batch["nftables"];
  const std::string base = BaseChain(chain), rules = RulesChain(chain);
  // Adding an existing base chain sets its policy.
  cmds.push_back({{"add", {{"chain", BaseChainObject(chain, state.policy)}}}});
  cmds.push_back({{"add", {{"chain", ChainRef(rules)}}}});
  cmds.push_back({{"flush", {{"chain", ChainRef(base)}}}});
  if (withRules) cmds.push_back({{"flush", {{"chain", ChainRef(rules)}}}});
  if (chain == chain::kForward) {
    // Replies of masqueraded flows only: nothing else is let back implicitly.
    cmds.push_back(Rule(base,
                        json::array({Match({{"ct", {{"key", "direction"}}}}, "reply"),
                                     Match({{"ct", {{"key", "status"}}}}, "snat", "in"),
                                     {{"accept", nullptr}}}),
                        kRepliesComment));
  }
  cmds.push_back(Rule(base, json::array({{{"jump", {{"target", rules}}}}})));
  const RuleAction policy = ActionOf(state.policy);
  if (policy == RuleAction::kReject)
    cmds.push_back(Rule(base, json::array({Counter(0, 0), {{"reject", nullptr}}}), kPolicyComment));
  if (policy == RuleAction::kConvert)
    cmds.push_back(Rule(base, json::array({Counter(0, 0), SetConvertMark(), {{"accept", nullptr}}}),
                        kPolicyComment));
  if (withRules)
    for (const RuleEntry& e : state.rules) cmds.push_back(AddEntryCommand(chain, e));
}

void RebuildIp6Chain(json& batch, uint16_t chain, uint16_t policy) {
  json& cmds = batch["nftables"];
  const std::string name = BaseChain(chain);
  cmds.push_back({{"add", {{"chain", BaseChainObject(chain, policy, "ip6")}}}});
  cmds.push_back({{"flush", {{"chain", ChainRef(name, "ip6")}}}});
  // Without neighbour discovery a drop policy would cut the gateway off its
  // links; router advertisements keep its addresses and routes.
  if (chain != chain::kForward) {
    const json types = {{"set", {"nd-router-solicit", "nd-router-advert", "nd-neighbor-solicit",
                                 "nd-neighbor-advert"}}};
    cmds.push_back(Rule(name, json::array({Match(Payload("icmpv6", "type"), types), {{"accept", nullptr}}}),
                        kNdComment, "ip6"));
  }
  if (ActionOf(policy) == RuleAction::kReject)
    cmds.push_back(Rule(name, json::array({Counter(0, 0), {{"reject", nullptr}}}), kPolicyComment, "ip6"));
}

json ReplaceTable(const FirewallState& state, bool ipv6) {
  json batch = Batch();
  DeleteTableCommands(batch, "ip");
  AddTableAndChains(batch);
  for (uint16_t chain : chain::kOrder) RebuildChain(batch, chain, state[chain]);
  DeleteTableCommands(batch, "ip6");
  if (ipv6) {
    batch["nftables"].push_back({{"add", TableRef("ip6")}});
    for (uint16_t chain : chain::kOrder) RebuildIp6Chain(batch, chain, state[chain].policy);
  }
  return batch;
}

json DeleteTable() {
  json batch = Batch();
  DeleteTableCommands(batch, "ip");
  DeleteTableCommands(batch, "ip6");
  return batch;
}

json Batch(json commands) { return {{"nftables", std::move(commands)}}; }
}  // namespace corvaned::nft
