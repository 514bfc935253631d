/*
 * Gives the fuzz targets an in-memory file with a path, a silent message box and a check that
 * aborts.
 */
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {
BytesFile::BytesFile(const uint8_t* data, size_t size) : m_fd(memfd_create("fuzz", MFD_CLOEXEC)) {
  size_t done = 0;
  while (m_fd >= 0 && done < size) {
    // write may take only part of the data, so the loop continues from what is done.
    const ssize_t w = write(m_fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // The path names this process's open descriptor, so it is usable only while the object lives.
  m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

BytesFile::~BytesFile() {
  if (m_fd >= 0) close(m_fd);
}

namespace {
class Silent : public IMessageBox {
 public:
  MsgButton Show(const std::string&, MsgStyle) override { return MsgButton::Cancel; }
};
}  // namespace

void SilenceMessages() {
  // Static, because the toolkit keeps the pointer after this call returns.
  static Silent silent;
  CurrentToolkit().messages = &silent;
}

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  // The abort makes the fuzzer report the current input as a crash.
  std::abort();
}
}  // namespace fuzz
