// The state pair: the state file (restored by the daemon at start) and, with
// the kernel backend, the ruleset file beside it (loaded by the restore unit
// at boot) describe the same firewall, or the boot would run one firewall
// while the daemon says it restored another. Two files cannot be replaced
// in one step, so a save goes in three, each whole or not at all:
//   1. the new state file beside the old one, as PATH.next;
//   2. the new ruleset file, whose first line names the checksum of the
//      state file it belongs to;
//   3. PATH.next put in place of PATH.
// A failure in step 1 or 2 removes PATH.next: the old pair stands. A save
// cut short after step 2 leaves the new ruleset with its PATH.next, which
// SettleStatePair completes at the next start: the new pair.
#pragma once
#include <string>
#include <vector>

#include "server/backend/FirewallBackend.h"

namespace corvaned {
// Saves the state, and the ruleset when there is one (the memory backend
// has none: then the state file alone, as ever). False with error set when
// the pair on disk is still the old one.
bool SaveStatePair(const std::string& statePath, const std::string& hostName,
                   const FirewallState& state, const std::string& ruleset, std::string& error);

// At start, before the state file is read: completes a save cut short after
// its ruleset, removes what a failed one left, and tells a pair out of step.
// Returns what it found and did, one log line each.
std::vector<std::string> SettleStatePair(const std::string& statePath);

// The first line of a ruleset file written with these state-file bytes.
std::string PairTag(const std::string& stateBytes);
}  // namespace corvaned
