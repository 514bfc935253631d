// A rule in one short line, as revisions, differences and the audit trail
// name it: "accept tcp 10.0.0.0/8 → any:22".
#pragma once
#include <string>

#include "proto/RuleEntry.h"

// "any" for mask 0, the address alone for a host mask, address/prefix for a
// prefix mask, address/mask otherwise.
std::string NetworkText(const IPv4& address, const IPv4& mask);
// ACTION PROTOCOL SOURCE[:PORTS] → DESTINATION[:PORTS][ via ADDRESS]; ports
// joined by "," (by "-" for a range), protocol "all" for every protocol.
std::string RuleSummary(const RuleEntry& e);
