// What corvane-cli returns to the shell.
#pragma once

namespace exitstatus {
constexpr int kSuccess = 0;
constexpr int kFailed = 1;  // an operation failed, or a question was not answered yes
constexpr int kUsage = 2;   // the command line was wrong
// diff, like diff(1): 0 the same, 1 different, 2 it could not compare.
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;
}  // namespace exitstatus
