// Moves the calling thread into a fresh network namespace for good, with
// loopback up, so that nothing a kernel test or benchmark does can reach the
// machine's own network. False with why set where namespaces cannot be made
// (not root).
#pragma once
#include <string>

namespace testing_support {
bool EnterOwnNetworkNamespace(std::string& why);
}  // namespace testing_support
