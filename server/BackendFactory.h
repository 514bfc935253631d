// The firewall backend the options name (--backend), opened in the
// privileged part from the state file and the masquerading table.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "server/DaemonOptions.h"
#include "server/backend/FirewallBackend.h"

namespace corvaned {
// Null with error set for a name no backend has, or a backend that cannot start.
std::unique_ptr<FirewallBackend> MakeBackend(const DaemonOptions& options, FirewallState initial,
                                             std::vector<MasqEntry> masq, std::string& error);
// Reads the state file and the masquerading table and makes the backend
// from them: what the privileged part does at start.
std::unique_ptr<FirewallBackend> OpenBackend(const DaemonOptions& options, std::string& error);
bool IsBackendName(const std::string& name);
// Whether the named backend's changes go on probation: one that can lock the
// client out (the kernel's firewall) does.
bool BackendNeedsProbation(const std::string& name);
// Whether the named backend filters packets at all (the memory backend
// does not).
bool BackendFilters(const std::string& name);
// The one capability (a CAP_ number) the privileged part keeps for it, or -1.
int BackendCapability(const std::string& name);
// The names --backend accepts, for the usage text and errors.
std::string BackendNames();
}  // namespace corvaned
