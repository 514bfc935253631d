#include "model/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "model/Archive.h"
#include "model/CMasqData.h"

namespace {
const char kSignature[] = "CV";

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

std::vector<uint8_t> WriteDocumentBytes(const std::string& host, const CMasqData& data) {
  ArchiveWriter ar;
  ar.WriteString(kSignature);
  ar.WriteString(host);
  data.Serialize(ar);
  return ar.Bytes();
}

DocumentReadResult ReadDocumentBytes(std::span<const uint8_t> bytes, std::string& host,
                                     CMasqData& data) {
  ArchiveReader ar(bytes);
  std::string signature;
  if (!ar.ReadString(signature)) return DocumentReadResult::kEndsEarly;
  if (signature != kSignature) return DocumentReadResult::kWrongSignature;
  if (!ar.ReadString(host) || !data.Serialize(ar)) return DocumentReadResult::kEndsEarly;
  return DocumentReadResult::kOk;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // mkstemp makes the file private; a document gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  ok = fchmod(fd, static_cast<mode_t>(0666 & ~mask)) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
