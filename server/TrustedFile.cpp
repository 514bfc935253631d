/*
 * Reads a whole file into memory, but only if its owner, its permissions and those of its folder
 * keep other users from changing it. ReadTrustedFile opens the file first and checks it through
 * the descriptor, then reads up to a size limit. It also hands back a FileIdentity, which a caller
 * can compare with a later CurrentIdentity to notice that the file was changed or replaced.
 */
#include "server/TrustedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/UniqueFd.h"

namespace corvaned {
namespace {
// Widened to 64 bits before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
// 2'000'000'005.
int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The folder to check: "users" gives ".", "/users" gives "/", "/etc/x/users" gives "/etc/x".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Owner and write permissions of one file or folder; a sticky folder keeps
// others from replacing what they do not own (/tmp).
std::string Problem(const struct stat& st, const char* what, uid_t self, gid_t selfGroup) {
  if (st.st_uid != 0 && st.st_uid != self)
    return std::string(what) + " is owned by uid " + std::to_string(st.st_uid) +
           ", neither root nor the daemon's user";
  // The sticky bit excuses folders only. A root-owned folder of mode 1777 passes, one of mode 0777
  // does not.
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if ((st.st_mode & S_IWOTH) && !sticky) return std::string(what) + " is writable by every user";
  // Group write is accepted for group 0 and the daemon's own group; with the daemon in group 998,
  // a 0664 file of group 1000 is refused.
  if ((st.st_mode & S_IWGRP) && !sticky && st.st_gid != 0 && st.st_gid != selfGroup)
    return std::string(what) + " is writable by group " + std::to_string(st.st_gid);
  return {};
}
}  // namespace

// The change time is included because a program can set the modification time back, while the
// change time still moves.
FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

std::string UntrustedBecause(const struct stat& file, const struct stat& folder, uid_t self,
                             gid_t selfGroup) {
  if (!S_ISREG(file.st_mode)) return "it is not a regular file";
  if (std::string p = Problem(file, "it", self, selfGroup); !p.empty()) return p;
  return Problem(folder, "its folder", self, selfGroup);
}

bool CurrentIdentity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

FileRead ReadTrustedFile(const std::string& path, size_t maxSize, std::string& data,
                         FileIdentity& identity, std::string& error) {
  // Not blocking: a FIFO put there must not hold the daemon.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    if (errno == ENOENT) return FileRead::kMissing;
    error = path + ": " + std::strerror(errno);
    return FileRead::kFailed;
  }
  struct stat file {}, folder {};
  if (fstat(fd.Get(), &file) != 0 || stat(FolderOf(path).c_str(), &folder) != 0) {
    error = path + ": " + std::strerror(errno);
    return FileRead::kFailed;
  }
  // What is checked is what is read: the same descriptor.
  if (const std::string why = UntrustedBecause(file, folder, geteuid(), getegid()); !why.empty()) {
    error = path + ": refused, " + why;
    return FileRead::kFailed;
  }
  // An early refusal by the reported size; the loop checks again, since the file may grow while it
  // is read.
  if (static_cast<uint64_t>(file.st_size) > maxSize) {
    error = path + ": refused, larger than " + std::to_string(maxSize) + " bytes";
    return FileRead::kFailed;
  }
  data.clear();
  char buf[8192];
  for (;;) {
    const ssize_t r = read(fd.Get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = path + ": " + std::strerror(errno);
      return FileRead::kFailed;
    }
    if (r == 0) break;
    // Tested before appending, so data never exceeds maxSize, and a file of exactly maxSize bytes
    // passes. With a limit of 10000, a second full read would make 16384 and is refused.
    if (data.size() + static_cast<size_t>(r) > maxSize) {
      error = path + ": refused, larger than " + std::to_string(maxSize) + " bytes";
      return FileRead::kFailed;
    }
    data.append(buf, static_cast<size_t>(r));
  }
  // Taken from the fstat made before reading, so a write during the read shows up as a different
  // identity later.
  identity = IdentityOf(file);
  return FileRead::kOk;
}
}  // namespace corvaned
