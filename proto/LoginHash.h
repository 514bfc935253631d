// The login's password hash: traditional DES crypt(3) under a salt derived
// from the user name's first byte. The daemon computes the same.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// DES crypt takes this many characters of a password and ignores the rest.
constexpr size_t kLoginPasswordLength = 8;

// The two salt bytes for a user name whose first byte is c.
void LoginSalt(uint8_t c, uint8_t salt[2]);

// The 13-byte hash; its first two bytes are the salt bytes unchanged (the
// first twice when the second is zero). Empty when crypt fails.
std::string LoginHash(const std::string& user, const std::string& password);

// User name, line feed, hash: the payload of a login request.
std::string LoginText(const std::string& user, const std::string& password);
