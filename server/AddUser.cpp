#include "server/AddUser.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "proto/LoginHash.h"
#include "base/TerminalPassword.h"
#include "server/UsersFile.h"

namespace corvaned {
namespace {
bool ReadPassword(std::string& password) {
  if (isatty(STDIN_FILENO)) {
    std::optional<std::string> typed = ReadPasswordWithoutEcho(STDIN_FILENO, STDERR_FILENO,
                                                               "Password: ");
    if (!typed) return false;
    password = std::move(*typed);
    return true;
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, password)) || !password.empty();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return ok;
}
}  // namespace

int RunAddUser(const std::string& usersPath, const std::string& user) {
  std::string why;
  if (usersPath.empty()) {
    std::fprintf(stderr, "corvaned: --add-user needs --users FILE\n");
    return 2;
  }
  if (!IsValidUserName(user, why)) {
    std::fprintf(stderr, "corvaned: %s\n", why.c_str());
    return 2;
  }
  std::string password;
  if (!ReadPassword(password)) {
    std::fprintf(stderr, "corvaned: no password on standard input\n");
    return 1;
  }
  const std::string hash = LoginHash(user, password);
  if (hash.empty()) {
    std::fprintf(stderr, "corvaned: cannot compute the password hash\n");
    return 1;
  }
  if (!SetUserHash(usersPath, user, hash, why)) {
    std::fprintf(stderr, "corvaned: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(stderr, "corvaned: user %s set in %s\n", user.c_str(), usersPath.c_str());
  return 0;
}
}  // namespace corvaned
