// Who is at the other end of a connection to the local socket: the kernel
// says (SO_PEERCRED, SO_PEERGROUPS), so users behind an SSH tunnel, which
// all arrive from 127.0.0.1 over TCP, are told apart here.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace corvaned {
struct LocalPeer {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary
};

// The peer of a connected Unix socket; nothing when the kernel cannot say.
std::optional<LocalPeer> PeerOf(int fd);

// Root and the daemon's own user may always connect; others when one of
// their groups is the allowed one.
bool MayConnect(const LocalPeer& peer, uid_t self, std::optional<gid_t> allowedGroup);

// A group given by name or number; nothing when there is no such group.
std::optional<gid_t> GroupByName(const std::string& text);

// The log's name for a local user: "uid 1000 (alice)" or "uid 1000".
std::string LocalUserText(uid_t uid);
}  // namespace corvaned
