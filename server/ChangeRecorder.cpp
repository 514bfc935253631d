/*
 * Records what became of a change: a kept one is read back from the backend, stored in the history
 * and audited, any other is only audited.
 */
#include "server/ChangeRecorder.h"

#include <ctime>

#include "server/backend/Log.h"

namespace corvaned {
void ChangeRecorder::Kept(const ChangeAuthor& author) {
  FirewallState now;
  if (const BackendResult r = m_backend.Snapshot(now); !r.ok()) {
    LogLine(author.Who() + ": could not read the firewall for its revision: " + r.message);
    // The change is in force even though it could not be read back, so it is still audited as
    // kept, with revision 0 and no chains.
    return Audit(author, {"-", author.note.empty() ? "a change" : author.note,
                          AuditResult::kKept, 0, "no revision: the firewall could not be read"});
  }
  const History::Recorded rec =
      m_history.Record(author, now, static_cast<int64_t>(std::time(nullptr)));
  // A failed write is logged but does not hold back the audit line.
  if (!rec.error.empty()) LogLine("could not write the revision: " + rec.error);
  Audit(author, {ChainsOf(rec.diff), rec.summary, AuditResult::kKept, rec.number, {}});
}

void ChangeRecorder::NotKept(const ChangeAuthor& author, const AuditEntry& entry) {
  Audit(author, entry);
}

// Compares the transaction's own before and after, so it also works for a change that never took
// effect.
AuditEntry DescribeChange(const FirewallTransaction& t, AuditResult result,
                          const std::string& reason) {
  const FirewallDiff diff = DiffFirewalls(t.Before(), t.After());
  return {ChainsOf(diff), DiffSummary(diff), result, 0, reason};
}
}  // namespace corvaned
