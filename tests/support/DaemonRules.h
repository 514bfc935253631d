// Puts rules on a running test daemon the way a client adds them, for tests
// that need a gateway holding particular entries (counters included, which
// the memory backend keeps as given).
#pragma once
#include <cstdint>
#include <vector>

#include "proto/RuleEntry.h"
#include "support/TestDaemon.h"

namespace testing_support {
// Logs in as the daemon's user and appends each rule to chain; false when any step fails.
bool AddRules(const TestDaemon& d, uint16_t chain, const std::vector<RuleEntry>& rules);
}  // namespace testing_support
