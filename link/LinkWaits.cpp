/*
 * Holds the process-wide default waits and converts limits from typed seconds and into text.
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
  // Written as a negation so that NaN is refused too.
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return std::nullopt;
  // 0.0001 s rounds to 0 ms and is raised to 1.
  return std::chrono::milliseconds(std::max(1LL, std::llround(seconds * 1000)));
}

std::string LimitText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // 1500 ms stays "1500 ms"; 2000 becomes "2 s".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
