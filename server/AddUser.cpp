/*
 * Sets one user's password from the command line: it checks the arguments, reads the password,
 * hashes it and stores the hashes under the user's name. Arguments are checked before the password
 * is asked for, and the users file is touched only after every hash has been made. Status 2 means
 * bad arguments, 1 a failure later on, 0 success. Messages and prompts go to standard error.
 */
#include "server/AddUser.h"

#include <crypt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <iostream>
#include <optional>
#include <algorithm>
#include <vector>

#include "proto/LoginHash.h"
#include "base/TerminalPassword.h"
#include "server/UsersFile.h"

namespace corvaned {
namespace {
// kNone means the input ended or could not be read, kDiffers that the two typed passwords do not
// match.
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
    // The caller's string is filled only once both entries agree; the other returns of this branch
    // leave it as it was.
    password = std::move(*typed);
    return PasswordRead::kRead;
  }
  // An empty first line still counts as read; kNone comes only when the input ends before any
  // character.
  const bool ok = static_cast<bool>(std::getline(std::cin, password)) || !password.empty();
  // A line ended by \r\n keeps its \r after getline, and it would otherwise be hashed as part of
  // the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return ok ? PasswordRead::kRead : PasswordRead::kNone;
}
}  // namespace

std::string ModernHash(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, libcrypt draws the salt from the system itself; the count of 0
  // selects its default cost for yescrypt.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  auto data = std::make_unique<crypt_data>();
  // crypt_r needs its work area zeroed before the first use.
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(password.c_str(), setting, data.get());
  // libcrypt may report failure by a string starting with '*' instead of null. A yescrypt hash
  // starts with '$', so anything else becomes the empty string, which RunAddUser takes as failure.
  std::string hash = out && out[0] == '$' ? out : "";
  std::memset(data.get(), 0, sizeof(crypt_data));
  return hash;
}

int RunAddUser(const std::string& usersPath, const std::string& user, bool legacy) {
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
  if (legacy && password.size() > kLoginPasswordLength)
    std::fprintf(stderr,
                 "corvaned: warning: only the first %zu characters of a password count with the "
                 "DES-based hash that clients without TLS send, so a shorter guess may do "
                 "there; inside TLS the whole password counts\n",
                 kLoginPasswordLength);
  std::vector<std::string> hashes{ModernHash(password)};
  if (legacy) hashes.push_back(LoginHash(user, password));
  // Both hashes need the plain password, so they must be made above this line.
  std::fill(password.begin(), password.end(), '\0');
  // One empty hash stops the whole run, so a user is never stored with just one of the two hashes
  // asked for.
  if (std::find(hashes.begin(), hashes.end(), std::string()) != hashes.end()) {
    std::fprintf(stderr, "corvaned: cannot compute the password hash\n");
    return 1;
  }
  if (!SetUserHashes(usersPath, user, hashes, why)) {
    std::fprintf(stderr, "corvaned: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(stderr, "corvaned: user %s set in %s\n", user.c_str(), usersPath.c_str());
  if (legacy)
    std::fprintf(stderr,
                 "corvaned: %s may also log in without TLS, with the weaker DES-based hash: "
                 "there only the first 8 characters of the password count, and the hash can be "
                 "replayed by anyone who sees it\n",
                 user.c_str());
  return 0;
}
}  // namespace corvaned
