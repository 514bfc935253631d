#include "server/UsersFile.h"

#include <algorithm>

#include "base/FileIO.h"
#include "server/TrustedFile.h"

namespace corvaned {
namespace {
constexpr size_t kHashSize = 13;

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
      if (space == std::string::npos || !FromHex(line.substr(0, space), name) ||
          !FromHex(line.substr(space + 1), hash))
        continue;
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

std::string FormatUsersText(const UserHashes& users) {
  std::string out = std::string(kUsersFileMarker) + '\n';
  for (const auto& [name, hash] : users) out += ToHex(name) + ' ' + ToHex(hash) + '\n';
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

bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error) {
  static UsersFileCache cache;
  const UsersFileCache::Lookup users = cache.Current(usersPath, error);
  if (!users) return false;
  // Compare against a stand-in when the user is unknown, so that the time
  // taken does not tell which names exist.
  std::string stored(kHashSize, '\0');
  bool known = false;
  for (const auto& [name, lineHash] : *users) {
    if (name == user && lineHash.size() == kHashSize) {
      stored = lineHash;
      known = true;
    }
  }
  const bool same = EqualInConstantTime(stored, hash);
  return known && same;
}

bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error) {
  if (hash.size() != kHashSize) {
    error = "this user name gives a hash that cannot be stored";
    return false;
  }
  std::string data;
  if (ReadWholeFile(usersPath, data, error) == FileRead::kFailed) return false;
  UserHashes users;
  bool replaced = false;
  for (auto& entry : ParseUsersText(data)) {
    if (entry.first == user) {
      if (replaced) continue;  // drop duplicates of the same user
      entry.second = hash;
      replaced = true;
    }
    users.push_back(std::move(entry));
  }
  if (!replaced) users.emplace_back(user, hash);
  return WriteFileAtomically(usersPath, FormatUsersText(users), 0600, error);
}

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
