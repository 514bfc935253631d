// The audit trail: one log line per change, refusal and revert, in a format
// that stays the same so that it can be searched and shipped:
//
//   audit: user=NAME address=A.B.C.D chain=CHAINS what="..." result=RESULT[ revision=N][ reason="..."]
//
// CHAINS is the chains the change touches joined by "," ("-" for none),
// RESULT one of kept, refused, reverted; inside quotes, " and \ are escaped
// with a backslash.
#pragma once
#include <cstdint>
#include <string>

#include "proto/FirewallDiff.h"
#include "server/backend/ChangeAuthor.h"

namespace corvaned {
enum class AuditResult { kKept, kRefused, kReverted };

struct AuditEntry {
  std::string chains = "-";
  std::string what;
  AuditResult result = AuditResult::kKept;
  uint32_t revision = 0;  // 0: none
  std::string reason;     // empty: none
};

std::string AuditText(const ChangeAuthor& author, const AuditEntry& entry);
void Audit(const ChangeAuthor& author, const AuditEntry& entry);
// The chains of a difference, as the audit line names them.
std::string ChainsOf(const FirewallDiff& diff);
}  // namespace corvaned
