// Limits in characters: a cut never falls inside one.
#include <gtest/gtest.h>

#include "base/Utf8.h"

TEST(Utf8, CountsAndCutsByCharacters) {
  const std::string a29(29, 'a');
  const struct {
    std::string text;
    size_t length;
    size_t cutAt;
    std::string prefix;
  } cases[] = {
      {"", 0, 3, ""},
      {"root", 4, 3, "roo"},
      {a29 + "\xC3\xA9", 30, 30, a29 + "\xC3\xA9"},  // 29 a and an e acute: 31 bytes
      {a29 + "\xC3\xA9x", 31, 30, a29 + "\xC3\xA9"},
      {"\xC3\xA9" "t\xC3\xA9", 3, 1, "\xC3\xA9"},
      {"\xF0\x9F\x94\xA5!", 2, 1, "\xF0\x9F\x94\xA5"},  // four bytes, one character
      {"\xFF\xFE" "ab", 4, 2, "\xFF\xFE"},            // not UTF-8: a byte each
      {"abc", 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8Length(c.text), c.length);
    EXPECT_EQ(Utf8Prefix(c.text, c.cutAt), c.prefix);
  }
}
