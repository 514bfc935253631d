// corvaned --add-user: sets a user's password in the users file.
#pragma once
#include <string>

namespace corvaned {
// Reads the password from standard input (without echo on a terminal) and
// writes the user's line. Returns the process exit status.
int RunAddUser(const std::string& usersPath, const std::string& user);
}  // namespace corvaned
