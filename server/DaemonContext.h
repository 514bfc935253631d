// What every connection of the daemon shares.
#pragma once
#include <mutex>
#include <string>

#include "server/DaemonOptions.h"
#include "server/FirewallBackend.h"
#include "server/LoginBudget.h"

namespace corvaned {
struct DaemonContext {
  const DaemonOptions& options;
  FirewallBackend& backend;
  LoginBudget& budget;
  std::string hostName;  // written into the state file
  std::mutex saveMutex;  // one state-file write at a time
};
}  // namespace corvaned
