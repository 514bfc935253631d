// What every connection of the daemon shares.
#pragma once
#include <mutex>
#include <string>

#include "server/DaemonOptions.h"
#include "server/FirewallBackend.h"
#include "server/LoginBudget.h"

namespace corvaned {
class Probation;

struct DaemonContext {
  const DaemonOptions& options;
  FirewallBackend& backend;
  LoginBudget& budget;
  std::string hostName;  // written into the state file
  std::mutex saveMutex;  // one state-file write at a time
  // Set when changes go on probation (the kernel backend): then every
  // commit goes through it.
  Probation* probation = nullptr;
};

// Commits a session's transaction: on probation when the daemon has one,
// kept at once otherwise.
BackendResult CommitChange(DaemonContext& context, const FirewallTransaction& t,
                           const void* owner, const std::string& who);
}  // namespace corvaned
