/*
 * Reads, writes and checks the password hashes kept in the users file. ParseUsersText turns either
 * text form into pairs of name and hash, and FormatUsersText writes the hexadecimal one. A login
 * goes through CheckLogin, which takes the parsed users from one process-wide UsersFileCache,
 * picks the user's hashes and compares the proof with the one that fits its kind. SetUserHashes
 * parses the file afresh, swaps the user's lines and writes the whole text back; the cache notices
 * through the file's changed identity at the next login.
 */
#include "server/UsersFile.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/FileIO.h"
#include "server/TrustedFile.h"
#include "proto/LoginHash.h"

namespace corvaned {
namespace {
constexpr size_t kHashSize = 13;

// A line feed at the very end starts no further line, while an empty line inside is kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = std::min(data.find('\n', start), data.size());
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Refuses empty text, so no decoded name is empty. Two digits make a byte: "4a" gives 4 * 16 + 10
// = 74. After a bad digit, out holds the bytes decoded so far.
bool FromHex(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::string WithoutCarriageReturn(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
}  // namespace

bool IsValidUserName(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "the user name is empty";
    return false;
  }
  if (name.find_first_of("\n\r") != std::string::npos) {
    why = "a user name must not contain a line break";
    return false;
  }
  return true;
}

UserHashes ParseUsersText(const std::string& text) {
  UserHashes users;
  const std::vector<std::string> lines = SplitLines(text);
  const bool hex = !lines.empty() && WithoutCarriageReturn(lines[0]) == kUsersFileMarker;
  for (size_t i = hex ? 1 : 0; i < lines.size(); ++i) {
    std::string name, hash;
    if (hex) {
      // "NAME HASH" in hexadecimal; anything else is passed over.
      const std::string line = WithoutCarriageReturn(lines[i]);
      const size_t space = line.find(' ');
      // A comment line falls out here: its text before the first space, "#", is no pair of
      // hexadecimal digits.
      if (space == std::string::npos || !FromHex(line.substr(0, space), name)) continue;
      hash = line.substr(space + 1);
      // The crypt string is tried first because it stands in the line undecoded; FromHex would
      // refuse its '$'.
      if (!IsModernHash(hash) && !FromHex(line.substr(space + 1), hash)) continue;
    } else {
      // "NAME:HASH": the name is what comes before the first ':'; the hash
      // may hold any byte but a line feed.
      const size_t colon = lines[i].find(':');
      if (colon == std::string::npos || colon == 0) continue;
      name = lines[i].substr(0, colon);
      hash = lines[i].substr(colon + 1);
    }
    users.emplace_back(std::move(name), std::move(hash));
  }
  return users;
}

// The length test keeps a 13-byte DES-based hash that happens to begin with '$' from passing for a
// crypt string. The ban on blanks and line breaks lets the hash stand undecoded on one line.
bool IsModernHash(const std::string& hash) {
  return hash.size() > kHashSize && hash[0] == '$' &&
         hash.find_first_of(" \t\r\n") == std::string::npos;
}

std::string FormatUsersText(const UserHashes& users) {
  std::string out = std::string(kUsersFileMarker) + '\n';
  for (const auto& [name, hash] : users) {
    if (IsModernHash(hash)) {
      out += ToHex(name) + ' ' + hash + '\n';
    } else {
      out += "# legacy: DES-based hash for clients without TLS, only 8 characters count\n";
      out += ToHex(name) + ' ' + ToHex(hash) + '\n';
    }
  }
  return out;
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

UsersFileCache::Lookup UsersFileCache::Current(const std::string& path, std::string& error) {
  const std::lock_guard lock(m_mutex);
  FileIdentity now;
  // Unchanged since it was read: the parsed users serve again.
  if (m_users && path == m_path && CurrentIdentity(path, now) && now == m_identity) return m_users;
  // Dropped before the read, so that after a failure nothing stale is served and the next call
  // reads again. Callers still holding the old pointer keep their users alive through it.
  m_users.reset();
  std::string data;
  FileIdentity read;
  switch (ReadTrustedFile(path, kMaxUsersFileSize, data, read, error)) {
    case FileRead::kMissing: error = "users file " + path + " does not exist"; return nullptr;
    case FileRead::kFailed: return nullptr;
    case FileRead::kOk: break;
  }
  m_path = path;
  m_identity = read;
  m_users = std::make_shared<const UserHashes>(ParseUsersText(data));
  return m_users;
}

namespace {
// crypt_r of a password against a stored crypt string: true when it gives
// the same string.
bool CryptMatches(const std::string& password, const std::string& stored) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(password.c_str(), stored.c_str(), data.get());
  // crypt_r reports failure by null or by a string beginning with '*'; neither may count as a
  // match.
  const bool same = out && out[0] != '*' && EqualInConstantTime(out, stored);
  std::memset(data.get(), 0, sizeof(crypt_data));
  return same;
}

// A yescrypt hash of nothing anyone knows, checked for unknown users so that
// they take as long as known ones.
const std::string& StandInHash() {
  static const std::string hash = [] {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return std::string();
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out = crypt_r(setting, setting, data.get());
    return out && out[0] != '*' ? std::string(out) : std::string();
  }();
  return hash;
}
}  // namespace

bool CheckLogin(const std::string& usersPath, const LoginProof& proof, std::string& error) {
  static UsersFileCache cache;
  const UsersFileCache::Lookup users = cache.Current(usersPath, error);
  if (!users) return false;
  // If a user has several lines of one kind, the last one counts; a hash that is neither a crypt
  // string nor 13 bytes long is ignored.
  std::string modern, des;
  for (const auto& [name, lineHash] : *users) {
    if (name != proof.user) continue;
    if (IsModernHash(lineHash)) modern = lineHash;
    else if (lineHash.size() == kHashSize) des = lineHash;
  }
  if (proof.kind == LoginProof::kPassword) {
    // A user with a crypt string is judged by it alone; a wrong password does not fall through to
    // the DES-based hash.
    if (!modern.empty()) return CryptMatches(proof.secret, modern);
    if (!des.empty() && proof.legacyAllowed)
      return EqualInConstantTime(LoginHash(proof.user, proof.secret), des);
    // Unknown: as long as a known user's check.
    CryptMatches(proof.secret, StandInHash());
    return false;
  }
  // Compare against a stand-in when the user has no such hash, so that the
  // time taken does not tell which names exist.
  const bool known = !des.empty();
  // The filler has the stored length, so the comparison loop runs for an unknown name too; `known`
  // has to hold as well, so matching the filler logs no one in.
  const bool same = EqualInConstantTime(known ? des : std::string(kHashSize, '\0'), proof.secret);
  return known && same;
}

bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error) {
  return CheckLogin(usersPath, LoginProof{LoginProof::kDesHash, user, hash}, error);
}

bool SetUserHashes(const std::string& usersPath, const std::string& user,
                   const std::vector<std::string>& hashes, std::string& error) {
  for (const std::string& hash : hashes) {
    if (!IsModernHash(hash) && hash.size() != kHashSize) {
      error = "this user name gives a hash that cannot be stored";
      return false;
    }
  }
  std::string data;
  // Only kFailed stops here: a missing file goes on with no users, so the first user added creates
  // it.
  if (ReadWholeFile(usersPath, data, error) == FileRead::kFailed) return false;
  UserHashes users;
  bool replaced = false;
  // Later lines of the same user are dropped: ann, bob, ann with one new hash for ann becomes ann,
  // bob. An empty list of hashes removes the user.
  for (auto& entry : ParseUsersText(data)) {
    if (entry.first != user) {
      users.push_back(std::move(entry));
    } else if (!replaced) {  // the user's lines go where the first one was
      for (const std::string& hash : hashes) users.emplace_back(user, hash);
      replaced = true;
    }
  }
  if (!replaced)
    for (const std::string& hash : hashes) users.emplace_back(user, hash);
  return WriteFileAtomically(usersPath, FormatUsersText(users), 0600, error);
}

bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error) {
  return SetUserHashes(usersPath, user, {hash}, error);
}

// Reads by the same trust and size rules as a login, but past the cache, so it reports the refusal
// a login would meet.
std::string UsersFileProblem(const std::string& usersPath) {
  std::string data, error;
  FileIdentity ignored;
  switch (ReadTrustedFile(usersPath, kMaxUsersFileSize, data, ignored, error)) {
    case FileRead::kMissing:
      return "users file " + usersPath + " does not exist: no one can log in";
    case FileRead::kFailed:
      return error + ": no one can log in";
    case FileRead::kOk:
      break;
  }
  if (ParseUsersText(data).empty())
    return "users file " + usersPath + " holds no user: no one can log in";
  return {};
}
}  // namespace corvaned
