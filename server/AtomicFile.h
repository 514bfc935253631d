// Replacing a file so that readers see either the old or the whole new one.
#pragma once
#include <string>
#include <sys/types.h>

namespace corvaned {
// Writes data to a temporary file beside path with the given mode, flushes it
// to disk and renames it over path. On failure path is untouched.
bool WriteFileAtomically(const std::string& path, const std::string& data, mode_t mode,
                         std::string& error);

enum class ReadStatus { kOk, kMissing, kFailed };
ReadStatus ReadWholeFile(const std::string& path, std::string& data, std::string& error);
}  // namespace corvaned
