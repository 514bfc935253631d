// Counting and cutting UTF-8 text by characters (code points), so that a
// limit of characters never cuts one in half. Bytes that are not valid UTF-8
// count one character each where they do not continue one.
#pragma once
#include <cstddef>
#include <string>

// The number of characters in text.
size_t Utf8Length(const std::string& text);
// The first maxChars characters of text (all of it when shorter).
std::string Utf8Prefix(const std::string& text, size_t maxChars);
