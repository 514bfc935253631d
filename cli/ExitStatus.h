// What corvane-cli returns to the shell.
#pragma once

namespace exitstatus {
constexpr int kSuccess = 0;
constexpr int kFailed = 1;  // an operation failed, or a question was not answered yes
constexpr int kUsage = 2;   // the command line was wrong
// diff, like diff(1): 0 the same, 1 different, 2 it could not compare.
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;
// A change the gateway did not keep (its confirmation over a new connection):
constexpr int kUndone = 3;   // made, then undone: it cut this computer off
constexpr int kNotMade = 4;  // refused: another change was being confirmed
}  // namespace exitstatus
