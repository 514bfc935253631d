// The files corvaned takes its orders from (its configuration, the users
// file) are read only when no one but root or the daemon's own user can
// change them, the way careful daemons treat theirs: owned by one of them,
// writable by no other user or group, in a folder where no other user can
// put another file in their place; and only up to a size.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/FileIO.h"

namespace corvaned {
// What tells a file changed: a new file put in its place, or the same one
// written or its permissions changed.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // status change, nanoseconds
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& st);

// Why a file with this status, in a folder with that one, could be changed
// by someone but root and `self` (the daemon's user and group); empty when
// it cannot.
std::string UntrustedBecause(const struct stat& file, const struct stat& folder, uid_t self,
                             gid_t selfGroup);

// Reads the whole file when it can be trusted and holds at most maxSize
// bytes. kMissing when nothing is at path (error left as it was), kFailed
// with error saying why ("PATH: ...") otherwise.
FileRead ReadTrustedFile(const std::string& path, size_t maxSize, std::string& data,
                         FileIdentity& identity, std::string& error);

// What is at path now, without reading it; false when nothing can be seen there.
bool CurrentIdentity(const std::string& path, FileIdentity& identity);
}  // namespace corvaned
