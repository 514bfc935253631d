// "1 rule", "2 rules": a count with its noun, for log lines and messages.
#pragma once
#include <cstddef>
#include <string>

inline std::string CountText(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
inline std::string CountText(size_t n, const std::string& one) { return CountText(n, one, one + "s"); }
