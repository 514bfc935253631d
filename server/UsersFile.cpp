#include "server/UsersFile.h"

#include <vector>

#include "base/FileIO.h"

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

// The name is what comes before the first ':' (names never hold one); the
// hash may hold any byte but a line feed.
bool SplitUserLine(const std::string& line, std::string& name, std::string& hash) {
  const auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  name = line.substr(0, colon);
  hash = line.substr(colon + 1);
  return true;
}
}  // namespace

bool IsValidUserName(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "the user name is empty";
    return false;
  }
  if (name.find_first_of(":\n\r") != std::string::npos) {
    why = "a user name must not contain ':' or a line break";
    return false;
  }
  return true;
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error) {
  std::string data;
  if (ReadWholeFile(usersPath, data, error) != FileRead::kOk) {
    if (error.empty()) error = "users file " + usersPath + " does not exist";
    return false;
  }
  // Compare against a stand-in when the user is unknown, so that the time
  // taken does not tell which names exist.
  std::string stored(kHashSize, '\0');
  bool known = false;
  for (const std::string& line : SplitLines(data)) {
    std::string name, lineHash;
    if (SplitUserLine(line, name, lineHash) && name == user && lineHash.size() == kHashSize) {
      stored = lineHash;
      known = true;
    }
  }
  const bool same = EqualInConstantTime(stored, hash);
  return known && same;
}

bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error) {
  if (hash.size() != kHashSize || hash.find('\n') != std::string::npos) {
    error = "this user name gives a hash that cannot be stored";
    return false;
  }
  std::string data;
  if (ReadWholeFile(usersPath, data, error) == FileRead::kFailed) return false;
  std::string out;
  bool replaced = false;
  for (const std::string& line : SplitLines(data)) {
    std::string name, lineHash;
    if (SplitUserLine(line, name, lineHash) && name == user) {
      if (replaced) continue;  // drop duplicates of the same user
      out += user + ':' + hash + '\n';
      replaced = true;
    } else if (!line.empty()) {
      out += line + '\n';
    }
  }
  if (!replaced) out += user + ':' + hash + '\n';
  return WriteFileAtomically(usersPath, out, 0600, error);
}
}  // namespace corvaned
