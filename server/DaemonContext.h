// What every connection of the daemon shares.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "server/backend/ChangeAuthor.h"
#include "server/DaemonOptions.h"
#include "server/LoginBudget.h"
#include "server/ReportLimiter.h"
#include "server/Probation.h"
#include "server/privsep/PrivilegedPart.h"

struct ssl_ctx_st;

namespace corvaned {

struct DaemonContext {
  const DaemonOptions& options;
  PrivilegedPart& part;  // the firewall, the logins and the state files
  LoginBudget& budget;
  // Set when changes go on probation (the kernel backend): then every
  // commit goes through it.
  Probation* probation = nullptr;
  std::mutex changeMutex{};  // without probation: one change lands and is recorded at a time
  // The lines of connections that never log in, per address: a flood of
  // them is logged at a bounded rate, with the count of those passed over.
  SharedReportLimiter strangerLines{std::chrono::minutes(1), 16384, 20};
  // Budgets of the local socket's users, by uid (set when it is open).
  LoginBudget* localBudget = nullptr;
  // The daemon's TLS context with its key; none when TLS is off.
  ssl_ctx_st* tls = nullptr;
};

// Commits a session's transaction: on probation when the daemon has one,
// kept at once otherwise. With token given, a change put on probation waits
// for the token written there (Probation::Commit).
BackendResult CommitChange(DaemonContext& context, SessionId session,
                           const FirewallTransaction& t, const void* owner,
                           const ChangeAuthor& author,
                           std::optional<ConfirmToken>* token = nullptr);
}  // namespace corvaned
