// Replacing a file so that readers see either the old or the whole new one.
#pragma once
#include <string>
#include <sys/types.h>

#include "base/AtomicFile.h"

namespace corvaned {
using ::WriteFileAtomically;

enum class ReadStatus { kOk, kMissing, kFailed };
ReadStatus ReadWholeFile(const std::string& path, std::string& data, std::string& error);
}  // namespace corvaned
