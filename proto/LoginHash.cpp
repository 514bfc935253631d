#include "proto/LoginHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {
const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The 6-bit value that historic crypt implementations give any salt byte.
unsigned SaltValue(uint8_t byte) {
  const int c = static_cast<int8_t>(byte);  // NOLINT(bugprone-signed-char-misuse): as they did
  int v;
  if (c >= 97)
    v = c - 59;
  else if (c >= 65)
    v = c - 53;
  else
    v = c - 46;
  return static_cast<unsigned>(((v % 64) + 64) % 64);
}
}  // namespace

void LoginSalt(uint8_t c, uint8_t salt[2]) {
  salt[0] = static_cast<uint8_t>((3u * c) & 0xFF);
  salt[1] = static_cast<uint8_t>((static_cast<unsigned>(c) * c) & 0xFF);
}

std::string LoginHash(const std::string& user, const std::string& password) {
  uint8_t salt[2];
  LoginSalt(user.empty() ? 0 : static_cast<uint8_t>(user[0]), salt);
  // libcrypt accepts only the 64 salt characters: hand it those that carry
  // the same 6-bit values, then put the original salt bytes back in front.
  const char setting[3] = {kAlphabet[SaltValue(salt[0])], kAlphabet[SaltValue(salt[1])], 0};
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(password.c_str(), setting, data.get());
  if (!out || std::strlen(out) != 13 || out[0] == '*') return {};
  std::string hash(out, 13);
  hash[0] = static_cast<char>(salt[0]);
  hash[1] = static_cast<char>(salt[1] ? salt[1] : salt[0]);
  return hash;
}

std::string LoginText(const std::string& user, const std::string& password) {
  const std::string hash = LoginHash(user, password);
  if (hash.empty()) return {};
  return user + '\n' + hash;
}
