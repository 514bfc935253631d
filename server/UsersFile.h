// The users file: one "NAME:HASH" line per user, HASH being the 13-byte
// login hash that the client sends.
#pragma once
#include <string>

namespace corvaned {
// Names that cannot stand in a users line or a login text.
bool IsValidUserName(const std::string& name, std::string& why);

// Reads the file and compares the hash with the user's in constant time.
// False for an unknown user or an unreadable file (error set for the latter).
bool CheckLogin(const std::string& usersPath, const std::string& user, const std::string& hash,
                std::string& error);

// Adds the user, or replaces the user's line, writing the file atomically
// with mode 0600.
bool SetUserHash(const std::string& usersPath, const std::string& user, const std::string& hash,
                 std::string& error);

// Whole-string comparison whose time depends only on the lengths.
bool EqualInConstantTime(const std::string& a, const std::string& b);
}  // namespace corvaned
