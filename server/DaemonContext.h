// What every connection of the daemon shares.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "server/ChangeAuthor.h"
#include "server/DaemonOptions.h"
#include "server/backend/FirewallBackend.h"
#include "server/LoginBudget.h"
#include "server/ReportLimiter.h"
#include "server/Probation.h"

namespace corvaned {
class ChangeRecorder;

struct DaemonContext {
  const DaemonOptions& options;
  FirewallBackend& backend;
  LoginBudget& budget;
  std::string hostName;  // written into the state file
  std::mutex saveMutex;  // one state-file write at a time
  // Set when changes go on probation (the kernel backend): then every
  // commit goes through it.
  Probation* probation = nullptr;
  // Revisions and the audit trail of kept changes.
  ChangeRecorder* recorder = nullptr;
  std::mutex changeMutex{};  // without probation: one change lands and is recorded at a time
  // The lines of connections that never log in, per address: a flood of
  // them is logged at a bounded rate, with the count of those passed over.
  SharedReportLimiter strangerLines{std::chrono::minutes(1), 16384, 20};
};

// Commits a session's transaction: on probation when the daemon has one,
// kept at once otherwise. With token given, a change put on probation waits
// for the token written there (Probation::Commit).
BackendResult CommitChange(DaemonContext& context, const FirewallTransaction& t,
                           const void* owner, const ChangeAuthor& author,
                           std::optional<ConfirmToken>* token = nullptr);
}  // namespace corvaned
