/*
 * Counts characters by the bytes that begin one, skipping continuation bytes of the form 10xxxxxx.
 */
#include "base/Utf8.h"

namespace {
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t Utf8Length(const std::string& text) {
  size_t chars = 0;
  for (const char c : text) chars += Continues(c) ? 0 : 1;
  return chars;
}

std::string Utf8Prefix(const std::string& text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Continues(text[i])) continue;
    // Cuts just before a starting byte, so the last character kept has all its bytes.
    if (chars == maxChars) return text.substr(0, i);
    ++chars;
  }
  return text;
}
