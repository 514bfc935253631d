// The JSON form of what corvane-cli prints, for scripts: one document per
// command. Other commands build on these pieces (nlohmann::ordered_json, so
// fields keep the order written here).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "model/CMasqData.h"
#include "proto/FirewallDiff.h"
#include "proto/GatewayStatus.h"
#include "proto/MasqLine.h"
#include "proto/RuleEntry.h"

namespace clijson {
using Json = nlohmann::ordered_json;

// Fields by name, the ports of each side with its range flag, the packet and
// byte counters, and the display line the text form prints.
Json Rule(const RuleEntry& e);
// {"name", "policy", "rules": [...]}
Json Chain(CMasqData& data, uint16_t chain);
// {"host", "chains": [...]} in the order given.
Json Firewall(const std::string& host, CMasqData& data, std::span<const uint16_t> chains);
// {"protocol", "source", "destination", "masq_port", "line"}
Json Masquerading(const MasqEntry& e);
// {"host", "masquerading": [...]}
Json MasqueradingTable(const std::string& host, const std::vector<MasqEntry>& entries);

// {"from", "to", "differ", "summary", "chains": [{"name", "policy": {"before",
// "after"} or null, "rules": [{"change", "before", "after", "fields", "was",
// "now", "line"}]}]}; rule positions from 1, null where a side has none.
Json Difference(const std::string& from, const std::string& to, const FirewallDiff& diff);

// {"host", "backend", "filters", "probation_seconds", "ipv6", "other_filters":
// [{"family", "table", "chain", "hook", "priority", "policy"}]}
Json Status(const std::string& host, const GatewayStatus& status);

// The document, indented, with a final line feed.
void Print(std::ostream& out, const Json& document);
}  // namespace clijson
