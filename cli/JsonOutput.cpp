/*
 * Builds ordered JSON values from rule entries, chains, masquerading entries, diffs and gateway
 * status, and writes a finished document as text. The builders nest: Firewall calls Chain for each
 * chain code, Chain calls Rule for each entry, and Rule calls Side once per direction. Difference
 * reuses Rule for the entry before and after a change. The builders keep no state and return
 * values, so a piece can be placed in a larger document; only Print touches a stream.
 */
#include "cli/JsonOutput.h"

#include <algorithm>

#include "model/CRuleList.h"
#include "proto/Vocabulary.h"

namespace clijson {
namespace {
std::string ProtocolText(uint16_t code) {
  // Masked here so that a caller can pass the whole flags word of a rule.
  const uint16_t p = code & protocol::kMask;
  return p == protocol::kAll ? "all" : ProtocolName(p);
}

Json Side(const RuleEntry& e, bool destination) {
  // Both sides share one array, source ports first. With 2 source and 3 destination ports, the
  // source reads entries 0 to 1 and the destination 2 to 4.
  const size_t first = destination ? e.srcPortCount : 0;
  const size_t count = destination ? e.dstPortCount : e.srcPortCount;
  // Counts from another tool may point past the ten entries: give what exists.
  const size_t last = std::min(first + count, RuleEntry::kMaxPorts);
  Json ports = Json::array();
  for (size_t i = first; i < last; ++i) ports.push_back(e.ports[i]);
  const uint16_t rangeBit = destination ? ruleflag::kDstRange : ruleflag::kSrcRange;
  // A braced list made up of pairs that start with a string becomes a JSON object, so each field
  // must stay a name and value pair.
  return {{"address", DottedDecimal(destination ? e.dst : e.src)},
          {"mask", DottedDecimal(destination ? e.dstMask : e.srcMask)},
          {"ports", ports},
          {"range", (e.flags & rangeBit) != 0}};
}
}  // namespace

// The two lowest bits of flags are cleared before the action is named. The flags word also goes
// out unmasked, for scripts that test bits.
Json Rule(const RuleEntry& e) {
  return {{"source", Side(e, false)},
          {"destination", Side(e, true)},
          {"protocol", ProtocolText(e.flags)},
          {"action", ActionName(e.flags & 0xFFFC)},
          {"flags", e.flags},
          {"packets", e.packetCount},
          {"bytes", e.byteCount},
          {"line", FormatRuleLine(e, false)}};
}

Json Chain(CMasqData& data, uint16_t chain) {
  Json rules = Json::array();
  // A chain without a list still appears, with its policy and an empty "rules" array.
  if (const CRuleList* list = data.GetRuleList(chain))
    for (size_t i = 0; i < list->Count(); ++i) rules.push_back(Rule(*list->At(i)));
  return {{"name", ChainName(chain)}, {"policy", ActionName(data.GetPolicy(chain))},
          {"rules", rules}};
}

Json Firewall(const std::string& host, CMasqData& data, std::span<const uint16_t> chains) {
  Json list = Json::array();
  for (uint16_t c : chains) list.push_back(Chain(data, c));
  return {{"host", host}, {"chains", list}};
}

Json Masquerading(const MasqEntry& e) {
  // The range check comes before the mask in ProtocolText, which could otherwise fold a larger
  // value into the code of another protocol.
  const std::string name = ProtocolText(e.protocol <= protocol::kIcmp ? e.protocol : 0);
  return {{"protocol", name},
          {"source", {{"address", DottedDecimal(e.src)}, {"port", e.srcPort}}},
          {"destination", {{"address", DottedDecimal(e.dst)}, {"port", e.dstPort}}},
          {"masq_port", e.masqPort},
          {"line", FormatMasqLine(e)}};
}

Json MasqueradingTable(const std::string& host, const std::vector<MasqEntry>& entries) {
  Json list = Json::array();
  for (const MasqEntry& e : entries) list.push_back(Masquerading(e));
  return {{"host", host}, {"masquerading", list}};
}

Json Difference(const std::string& from, const std::string& to, const FirewallDiff& diff) {
  // Indexed by the numeric value of RuleChangeKind, so the order here must follow that
  // enumeration.
  static const char* const kinds[] = {"added", "removed", "moved", "changed"};
  // Positions count from 0 inside the diff and from 1 in the output: 0 prints as 1, and kNone
  // prints as null.
  const auto position = [](size_t p) { return p == RuleChange::kNone ? Json() : Json(p + 1); };
  Json chains = Json::array();
  for (const ChainDiff& d : diff.chains) {
    Json rules = Json::array();
    for (const RuleChange& c : d.rules) {
      // The mark is a single char, so it is made a string before joining; adding ' ' to a bare
      // char would be integer arithmetic.
      const DiffLine line = DiffLineOf(d.chain, c);
      rules.push_back({{"change", kinds[static_cast<size_t>(c.kind)]},
                       {"before", position(c.before)},
                       {"after", position(c.after)},
                       {"fields", c.fields},
                       {"was", c.kind == RuleChangeKind::kAdded ? Json() : Rule(c.was)},
                       {"now", c.kind == RuleChangeKind::kRemoved ? Json() : Rule(c.now)},
                       {"line", std::string(1, line.mark) + ' ' + line.text}});
    }
    // Null means that the policy stayed the same, so a script need not compare two names.
    const Json policy = d.policyChanged ? Json{{"before", ActionName(d.policyBefore)},
                                               {"after", ActionName(d.policyAfter)}}
                                        : Json();
    chains.push_back({{"name", ChainName(d.chain)}, {"policy", policy}, {"rules", rules}});
  }
  return {{"from", from},
          {"to", to},
          {"differ", !diff.Empty()},
          {"summary", DiffSummary(diff)},
          {"chains", chains}};
}

Json Status(const std::string& host, const GatewayStatus& s) {
  // Created as an array so that a gateway without other filters gives [] and not null.
  Json filters = Json::array();
  for (const OtherFilter& f : s.otherFilters)
    filters.push_back({{"family", f.family}, {"table", f.table}, {"chain", f.chain},
                       {"hook", f.hook}, {"priority", f.priority}, {"policy", f.policy}});
  return {{"host", host},         {"backend", s.backend},
          {"filters", s.filters}, {"probation_seconds", s.probationSeconds},
          {"ipv6", s.ipv6},       {"other_filters", std::move(filters)}};
}

// The library's default error handler throws on a byte that is not UTF-8, which would lose the
// whole document. The false argument leaves non-ASCII characters unescaped.
void Print(std::ostream& out, const Json& document) {
  // Names from files or resolvers need not be UTF-8: replace what is not.
  out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}
}  // namespace clijson
