// The firewall backend the options name (--backend), made from the restored
// state and the masquerading table.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "server/DaemonOptions.h"
#include "server/FirewallBackend.h"

namespace corvaned {
// Null with error set for a name no backend has, or a backend that cannot start.
std::unique_ptr<FirewallBackend> MakeBackend(const DaemonOptions& options, FirewallState initial,
                                             std::vector<MasqEntry> masq, std::string& error);
// The names --backend accepts, for the usage text and errors.
std::string BackendNames();
}  // namespace corvaned
