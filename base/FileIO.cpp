/*
 * Reads whole files and replaces files through a temporary beside the target. Write first tries an
 * unnamed file, which vanishes with its descriptor if the program ends early, and falls back to a
 * named temporary where the system or filesystem cannot do that. Both ways fill and flush the file
 * before renaming it over the path, and Write then syncs the directory. RemoveStaleTemporaries
 * relies on the name pattern made by TempName to find what an interrupted write left behind.
 */
#include "base/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {
// Temporary names are path + this + six letters.
constexpr std::string_view kTempMark = ".tmp-";
// RemoveStaleTemporaries matches names by this exact length, so temporaries made with another
// value would no longer be found.
constexpr size_t kTempLetters = 6;

// The default argument is evaluated at each call, so call this before anything else can change
// errno, or pass a saved value.
std::string Reason(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempName(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kTempLetters] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without entropy the name only needs to differ from others in use.
    static unsigned counter = 0;
    // The process id separates running programs and the counter separates calls within one; a
    // clash is still caught by the callers' retries on EEXIST.
    const unsigned seed = static_cast<unsigned>(getpid()) * 7919u + ++counter;
    for (size_t i = 0; i < kTempLetters; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string name = path + std::string(kTempMark);
  // sizeof counts the closing zero, so the divisor is 62. A random byte of 200 gives 200 % 62 =
  // 14, the letter 'o'.
  for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes does not set errno, and the message built from it would otherwise
      // show an unrelated error.
      if (w == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// Sets the exact mode (when asked), writes and flushes to disk.
bool Fill(int fd, std::string_view data, std::optional<mode_t> mode, const std::string& path,
          std::string& error) {
  // fchmod is not subject to the umask, unlike the mode given to open. Without a mode, the
  // permissions from open stay.
  if (mode && fchmod(fd, *mode) != 0) {
    error = Reason("cannot set the permissions of", path);
    return false;
  }
  if (!WriteAll(fd, data) || fsync(fd) != 0) {
    error = Reason("cannot write", path);
    return false;
  }
  return true;
}

void SyncDirectory(const std::string& path) {
  // Makes the rename itself durable.
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// Gives the finished unnamed file in fd a temporary name beside path.
bool LinkUnnamed(int fd, const std::string& temp) {
  // Linking by descriptor may need a privilege the process lacks; the /proc path reaches the same
  // open file another way.
  if (linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

enum class Unnamed { kDone, kFailed, kUnsupported };

// kUnsupported tells the caller to try a named temporary, and error is left alone then because
// that attempt may succeed. kFailed comes with error set.
Unnamed WriteUnnamed(const std::string& path, std::string_view data, std::optional<mode_t> mode,
                     std::string& error) {
  // O_TMPFILE takes a directory. Using that of path keeps the file on the filesystem where it is
  // later linked and renamed.
  const int fd = open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                      mode.value_or(0666));
  if (fd < 0) {
    // These codes mean that the kernel or the filesystem does not offer O_TMPFILE; others, such as
    // a missing directory, are real failures.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::kUnsupported;
    error = Reason("cannot create a temporary file for", path);
    return Unnamed::kFailed;
  }
  if (!Fill(fd, data, mode, path, error)) {
    close(fd);  // the unnamed file goes with its descriptor
    return Unnamed::kFailed;
  }
  std::string temp;
  bool linked = false;
  for (int attempt = 0; attempt < 8 && !linked; ++attempt) {
    // linkat does not replace an existing name, so the file gets a temporary name first and rename
    // then puts it over path.
    temp = TempName(path);
    linked = LinkUnnamed(fd, temp);
    // A name already taken is worth another try, up to eight in total; other errors would only
    // repeat.
    if (!linked && errno != EEXIST) break;
  }
  // Saved because close may overwrite errno.
  const int linkError = errno;
  close(fd);
  if (!linked) {
    // No /proc and no right to link by descriptor: a named temporary will do.
    if (linkError == ENOENT || linkError == EPERM) return Unnamed::kUnsupported;
    error = Reason("cannot create a temporary file for", path, linkError);
    return Unnamed::kFailed;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = Reason("cannot replace", path);
    unlink(temp.c_str());
    return Unnamed::kFailed;
  }
  return Unnamed::kDone;
}

bool WriteNamed(const std::string& path, std::string_view data, std::optional<mode_t> mode,
                std::string& error) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // O_EXCL makes open fail on an existing name, so another writer's temporary is not reused.
    // With an exact mode the file stays at 0600 until Fill sets the permissions.
    temp = TempName(path);
    // Without an exact mode the umask shapes the permissions, as for any new file.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = Reason("cannot create a temporary file for", path);
    return false;
  }
  bool ok = Fill(fd, data, mode, temp, error);
  // A late write error reported by close stops the rename, so path keeps its old content.
  if (close(fd) != 0 && ok) {
    error = Reason("cannot write", temp);
    ok = false;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    error = Reason("cannot replace", path);
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool Write(const std::string& path, std::string_view data, std::optional<mode_t> mode,
           std::string& error) {
  switch (WriteUnnamed(path, data, mode, error)) {
    case Unnamed::kDone:
      break;
    case Unnamed::kFailed:
      return false;
    case Unnamed::kUnsupported:
      if (!WriteNamed(path, data, mode, error)) return false;
      break;
  }
  // Reached only after a successful rename. The result of the sync is not reported, as path
  // already holds the new content.
  SyncDirectory(path);
  return true;
}

// A missing file is told apart from a failure and leaves data and error as they were. A read error
// midway returns kFailed with the bytes read so far still in data.
template <class Buffer>
FileRead ReadInto(const std::string& path, Buffer& data, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::kMissing;
    error = path + ": " + std::strerror(errno);
    return FileRead::kFailed;
  }
  data.clear();
  char buf[8192];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      return FileRead::kFailed;
    }
    if (r == 0) break;
    data.insert(data.end(), buf, buf + r);
  }
  close(fd);
  return FileRead::kOk;
}
}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& data, std::string& error) {
  return ReadInto(path, data, error);
}

FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  return ReadInto(path, data, error);
}

bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string& error) {
  return Write(path, data, mode, error);
}

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string& error) {
  return Write(path, data, std::nullopt, error);
}

// Goes straight to the named temporary, skipping the unnamed attempt that Write makes first.
bool WriteThroughNamedTemporary(const std::string& path, std::string_view data, mode_t mode,
                                std::string& error) {
  return WriteNamed(path, data, mode, error);
}

// For "/etc/a.conf" the prefix is "a.conf.tmp-", 11 characters, so entries of 17 characters that
// start with it are removed. The temporary of a write still under way matches too, so call this
// when no other writer is busy with path. A directory that cannot be opened counts as nothing
// removed.
size_t RemoveStaleTemporaries(const std::string& path) {
  const std::string prefix = BaseNameOf(path) + std::string(kTempMark);
  const std::string dirName = DirectoryOf(path);
  DIR* dir = opendir(dirName.c_str());
  if (!dir) return 0;
  size_t removed = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + kTempLetters || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}
