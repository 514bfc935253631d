/*
 * Identifies the user behind a Unix socket and decides whether that user may connect. What PeerOf
 * learns from the kernel feeds MayConnect, together with a group resolved by GroupByName.
 */
#include "server/LocalPeer.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

namespace corvaned {
std::optional<LocalPeer> PeerOf(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  LocalPeer peer{cred.uid, cred.gid, {}};
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      peer.groups = std::move(groups);
      return peer;
    }
    if (errno != ERANGE) break;
    // On ERANGE the kernel has put the needed byte count in size: 400 bytes with 4-byte ids make
    // room for 101 groups, one spare.
    groups.resize(size / sizeof(gid_t) + 1);
  }
  return peer;  // the primary group alone
}

bool MayConnect(const LocalPeer& peer, uid_t self, std::optional<gid_t> allowedGroup) {
  if (peer.uid == 0 || peer.uid == self) return true;
  if (!allowedGroup) return false;
  return peer.gid == *allowedGroup ||
         std::find(peer.groups.begin(), peer.groups.end(), *allowedGroup) != peer.groups.end();
}

std::optional<gid_t> GroupByName(const std::string& text) {
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Only text that is a number to its end counts as an id, and it is not looked up: "27" is group
  // 27, while "27a" is searched for as a name.
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size())
    return static_cast<gid_t>(number);
  group g{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(text.c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found)
    return std::nullopt;
  return found->gr_gid;
}

std::string LocalUserText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  passwd pw{}, *found = nullptr;
  // Backs the strings that found points to, so the name is copied into text before this goes.
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
    text += std::string(" (") + found->pw_name + ")";
  return text;
}
}  // namespace corvaned
