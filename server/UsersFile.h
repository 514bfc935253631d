// The users file: the login hash (the 13 bytes the client sends) of each
// user. Written as a version line, then one "NAME HASH" line per user, both
// in hexadecimal, so that any byte of a name or hash can be stored (a name
// beginning with 0xAE gives a hash beginning with a line feed). Files of the
// first form, "NAME:HASH" lines, are read as they are.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/TrustedFile.h"

namespace corvaned {
// The first line of a users file in the hexadecimal form.
constexpr const char* kUsersFileMarker = "corvane-users 2";

using UserHashes = std::vector<std::pair<std::string, std::string>>;

// Names that cannot stand in a login text (the line feed ends the name there).
bool IsValidUserName(const std::string& name, std::string& why);

// The users of a file's text, in file order, whichever form it has.
UserHashes ParseUsersText(const std::string& text);
// The text of the hexadecimal form.
std::string FormatUsersText(const UserHashes& users);

// Larger users files are refused: a few thousand users fit in it.
constexpr size_t kMaxUsersFileSize = 1 << 20;

// The users file kept parsed: read again only when it changed (FileIdentity),
// and read only when it can be trusted (TrustedFile.h). Thread-safe.
class UsersFileCache {
 public:
  using Lookup = std::shared_ptr<const UserHashes>;
  // The users of the file at path as it is now; null with error set when it
  // is missing, cannot be read or cannot be trusted.
  Lookup Current(const std::string& path, std::string& error);

 private:
  std::mutex m_mutex;
  std::string m_path;
  FileIdentity m_identity;
  Lookup m_users;
};

// Looks the user up in the file (kept parsed between calls) and compares the
// hash with the user's in constant time. False for an unknown user or a file
// that cannot be read or trusted (error set for the latter).
bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error);

// Adds the user, or replaces the user's line, writing the file atomically
// with mode 0600 in the hexadecimal form.
bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error);

// What keeps every login from succeeding, for a warning at start: the file
// is missing, unreadable or holds no user. Empty when someone can log in.
std::string UsersFileProblem(const std::string& usersPath);

// Whole-string comparison whose time depends only on the lengths.
bool EqualInConstantTime(const std::string& a, const std::string& b);
}  // namespace corvaned
