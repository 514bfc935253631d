/*
 * Reads a file to its end in blocks and reports a missing file apart from a failure. For a missing
 * file error stays unset and data untouched; after a failed read data may hold the part already
 * read.
 */
#include "server/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvaned {
namespace {
std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& data, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::kMissing;
    error = Reason("cannot open", path);
    return ReadStatus::kFailed;
  }
  data.clear();
  char buf[8192];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came, so it is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Built before close, which could overwrite the errno that Reason reads.
      error = Reason("cannot read", path);
      close(fd);
      return ReadStatus::kFailed;
    }
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return ReadStatus::kOk;
}
}  // namespace corvaned
