#include "model/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/AtomicFile.h"
#include "model/Archive.h"
#include "model/CMasqData.h"

namespace {
const char kSignature[] = "CV";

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

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  // A document gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  std::string why;
  const bool written = WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      static_cast<mode_t>(0666 & ~mask), why);
  if (error) *error = why;
  return written;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A path that opens but cannot be read (a directory) throws from the
  // stream buffer: that is a file that cannot be read, not a crash.
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;
  }
  return !in.bad();
}
