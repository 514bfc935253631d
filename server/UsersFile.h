// The users file: each user's password hashes. Written as a version line,
// then "NAME HASH" lines, the name in hexadecimal, so that any byte of it can
// be stored. HASH is the yescrypt hash of the password (a crypt string, "$y$"
// and on, as it is), checked for clients that log in inside TLS; or, in
// hexadecimal, the DES-based login hash (the 13 bytes a client without TLS
// sends, which may hold any byte: a name beginning with 0xAE gives a hash
// beginning with a line feed). A user may have one line of each; the
// DES-based one follows a comment that says it is weaker. Files of the first
// form, "NAME:HASH" lines of DES-based hashes, are read as they are.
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

// What a client logs in with.
struct LoginProof {
  enum Kind {
    kDesHash,   // the DES-based hash of the first 8 characters (login request kind 1)
    kPassword,  // the password itself, sent inside TLS
  };
  Kind kind = kDesHash;
  std::string user;
  std::string secret;  // the hash or the password
  // legacy-login: whether a DES-based hash counts at all, for a password
  // too (a user with nothing else cannot log in without it).
  bool legacyAllowed = true;
};

// The one check of a login, from the users file alone, so it can run in
// whichever process reads the file. A password is checked against the
// user's yescrypt hash, or, for a user who has only a DES-based one, against
// that; a DES-based hash only against the user's DES-based hash. The time
// taken does not tell whether the user exists. The file is kept parsed
// between calls (UsersFileCache). False for an unknown user or a file that
// cannot be read or trusted (error set for the latter).
bool CheckLogin(const std::string& usersPath, const LoginProof& proof, std::string& error);
// The same for a DES-based hash.
bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error);

// True for a stored yescrypt (or other crypt string) hash, false for a
// DES-based login hash.
bool IsModernHash(const std::string& hash);

// Adds the user, or replaces every line of the user with these hashes,
// writing the file atomically with mode 0600.
bool SetUserHashes(const std::string& usersPath, const std::string& user,
                   const std::vector<std::string>& hashes, std::string& error);
bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error);

// What keeps every login from succeeding, for a warning at start: the file
// is missing, unreadable or holds no user. Empty when someone can log in.
std::string UsersFileProblem(const std::string& usersPath);

// Whole-string comparison whose time depends only on the lengths.
bool EqualInConstantTime(const std::string& a, const std::string& b);
}  // namespace corvaned
