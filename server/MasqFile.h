// The masquerading table file: one connection per line,
//   PROTOCOL SOURCE:PORT DESTINATION:PORT MASQPORT
// e.g. "tcp 10.0.0.5:1025 192.0.2.1:80 3000". PROTOCOL is tcp, udp, icmp,
// all, or a number; '#' starts a comment; blank lines are skipped.
#pragma once
#include <string>
#include <vector>

#include "server/backend/FirewallBackend.h"

namespace corvaned {
// False with error naming the line on a malformed one.
bool ParseMasqTable(const std::string& text, std::vector<MasqEntry>& out, std::string& error);
}  // namespace corvaned
