/*
 * Turns a backend status into a short fixed phrase, a string literal that the caller must not
 * free.
 */
#include "server/backend/BackendResult.h"

namespace corvaned {
const char* Describe(BackendStatus status) {
  switch (status) {
    case BackendStatus::kOk: return "done";
    case BackendStatus::kNoSuchRule: return "no such rule";
    case BackendStatus::kChainFull: return "the chain is full";
    case BackendStatus::kUnsupported: return "not supported by this firewall";
    case BackendStatus::kBusy: return "another change is still on probation";
    case BackendStatus::kSystemError: return "system error";
    case BackendStatus::kNotPermitted: return "not permitted";
  }
  // Only a value outside the enumerators gets here.
  return "?";
}
}  // namespace corvaned
