/*
 * Writes log lines to standard error under one mutex, and turns text into plain printable ASCII.
 */
#include "server/backend/Log.h"

#include <cstdio>
#include <mutex>

namespace corvaned {
namespace {
std::mutex g_logMutex;
}

void LogLine(const std::string& line) {
  const std::lock_guard lock(g_logMutex);
  std::fprintf(stderr, "corvaned: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    // The backslash is escaped too, as \x5C, so that escapes stay unambiguous.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
}  // namespace corvaned
