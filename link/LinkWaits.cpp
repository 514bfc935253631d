/*
 * Holds the shared default waits, which callers can change through the reference, and reads a
 * limit typed in seconds.
 */
#include "link/LinkWaits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

LinkWaits& DefaultLinkWaits() {
  static LinkWaits waits;
  return waits;
}

std::optional<std::chrono::milliseconds> WaitLimitFromSeconds(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Written as !(seconds > 0) so that NaN is refused too.
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return std::nullopt;
  // 0.0001 s would round to 0 ms and is raised to 1.
  return std::chrono::milliseconds(std::max(1LL, std::llround(seconds * 1000)));
}
