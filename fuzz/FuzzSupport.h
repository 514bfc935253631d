// What the fuzz targets share: outside bytes as text or as a file, and a
// toolkit that shows nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Toolkit.h"

namespace fuzz {
inline std::string Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A path whose file holds exactly the bytes (an unnamed memory file).
class BytesFile {
 public:
  BytesFile(const uint8_t* data, size_t size);
  ~BytesFile();
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

// Message boxes answer Cancel silently; installed for the process's life.
void SilenceMessages();

// Stops a fuzz run on a broken promise (libFuzzer reports the abort).
void Require(bool ok, const char* what);
}  // namespace fuzz
