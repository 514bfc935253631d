/*
 * Replaces a file by way of a temporary one in the same directory, which keeps the rename within
 * one filesystem. Mode, content and fsync come before the rename, so the new name does not appear
 * before its data is on disk. A failure before or at the rename removes the temporary.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/etc/a.txt" gives "/etc".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    // A signal before any byte was written is no error; a short write continues from done.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string& error) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());  // created with mode 0600
  if (fd < 0) {
    error = Reason("cannot create a temporary file for", path);
    return false;
  }
  const std::string temp(name.data());
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  if (!ok) error = Reason("cannot write", temp);
  // close can report a late write error; an earlier error message is kept.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = Reason("cannot write", temp);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = Reason("cannot replace", path);
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
