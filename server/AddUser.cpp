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
enum class PasswordRead { kRead, kNone, kDiffers };

// On a terminal the password is typed twice, so a typing mistake cannot
// lock the user out; from a pipe it is the first line.
PasswordRead ReadPassword(std::string& password) {
  if (isatty(STDIN_FILENO)) {
    std::optional<std::string> typed = ReadPasswordWithoutEcho(STDIN_FILENO, STDERR_FILENO,
                                                               "Password: ");
    if (!typed) return PasswordRead::kNone;
    std::optional<std::string> again = ReadPasswordWithoutEcho(STDIN_FILENO, STDERR_FILENO,
                                                               "Password again: ");
    if (!again) return PasswordRead::kNone;
    if (*again != *typed) return PasswordRead::kDiffers;
    password = std::move(*typed);
    return PasswordRead::kRead;
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, password)) || !password.empty();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return ok ? PasswordRead::kRead : PasswordRead::kNone;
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
  switch (ReadPassword(password)) {
    case PasswordRead::kRead: break;
    case PasswordRead::kNone:
      std::fprintf(stderr, "corvaned: no password on standard input\n");
      return 1;
    case PasswordRead::kDiffers:
      std::fprintf(stderr, "corvaned: the two passwords differ; nothing was changed\n");
      return 1;
  }
  if (password.size() > kLoginPasswordLength)
    std::fprintf(stderr,
                 "corvaned: warning: only the first %zu characters of a password count with the "
                 "protocol's login, so a shorter guess may do; reach the gateway through an SSH "
                 "tunnel (corvaned(8), \"Reaching a gateway through SSH\")\n",
                 kLoginPasswordLength);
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
