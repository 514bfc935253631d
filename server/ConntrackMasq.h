// The gateway's masquerading table from the kernel's connection tracking:
// every IPv4 flow with source NAT, in the client's masquerading record.
#pragma once
#include <string>
#include <vector>

#include "model/MasqLine.h"

namespace corvaned {
bool ListMasqueradedFlows(std::vector<MasqEntry>& out, std::string& error);
}  // namespace corvaned
