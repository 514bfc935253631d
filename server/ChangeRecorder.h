// Where the fate of a change is decided, what follows from it: a kept
// change becomes a revision, with its audit line; a refused or reverted one
// is an audit line only.
#pragma once
#include <string>

#include "server/Audit.h"
#include "server/backend/ChangeAuthor.h"
#include "server/backend/FirewallBackend.h"
#include "server/History.h"

namespace corvaned {
class ChangeRecorder {
 public:
  ChangeRecorder(FirewallBackend& backend, History& history) : m_backend(backend), m_history(history) {}

  // The change is kept: the firewall as it is now is its revision. Call it
  // while no other change can land.
  void Kept(const ChangeAuthor& author);
  // The change was refused, or reverted: what says what it would have done.
  void NotKept(const ChangeAuthor& author, const AuditEntry& entry);

  History& GetHistory() const { return m_history; }

 private:
  FirewallBackend& m_backend;
  History& m_history;
};

// A staged transaction as the audit trail names it: its chains and what it
// changes.
AuditEntry DescribeChange(const FirewallTransaction& t, AuditResult result,
                          const std::string& reason);
}  // namespace corvaned
