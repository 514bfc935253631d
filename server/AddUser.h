// corvaned --add-user: sets a user's password in the users file.
#pragma once
#include <string>

namespace corvaned {
// Reads the password from standard input (without echo on a terminal) and
// writes the user's yescrypt hash; with legacy also the DES-based hash that
// clients without TLS send. Returns the process exit status.
int RunAddUser(const std::string& usersPath, const std::string& user, bool legacy = false);

// The yescrypt hash of a password under a fresh salt; empty when libcrypt
// cannot make one.
std::string ModernHash(const std::string& password);
}  // namespace corvaned
