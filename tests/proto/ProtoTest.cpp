#include <gtest/gtest.h>

#include <cstring>

#include "link/Checksum.h"
#include "link/LoginHash.h"
#include "link/Packet.h"

namespace {
std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}
std::string Hex(const uint8_t* p, size_t n) { return Hex(std::string(reinterpret_cast<const char*>(p), n)); }
}  // namespace

TEST(Checksum, PublishedVectors) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint32_t a = Checksum(abc, 3);
  uint8_t le[4] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)};
  EXPECT_EQ(Hex(le, 4), "D6 9D 75 7D");
  const char* digits = "123456789";
  const uint32_t d = Checksum(reinterpret_cast<const uint8_t*>(digits), 9);
  EXPECT_EQ(d & 0xFFFF, 0x31C3u);
  uint8_t le2[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
  EXPECT_EQ(Hex(le2, 4), "C3 31 9A 8D");
}

TEST(Packet, RequestBytes) {
  struct Case { uint8_t kind, arg; uint16_t number; const char* bytes; };
  const Case cases[] = {
      {kind::kEnd, 0, 0, "0A 00 00 00 0B 00 00 BF 03 5F F8"},
      {kind::kListChain, 1, 0, "02 01 00 00 0B 00 00 B2 D5 F2 8B"},
      {kind::kSetPolicy, 0, 0x0204, "05 00 02 04 0B 00 00 24 07 A4 33"},
  };
  for (const Case& c : cases) {
    uint8_t buf[packet::kSendBuffer];
    const size_t n = EncodeRequest(*MakeRequest(c.kind, c.arg, c.number), buf);
    EXPECT_EQ(Hex(buf, n), c.bytes);
  }
}

TEST(LoginHash, CryptVectors) {
  struct Case { const char* user; const char* password; const char* hash; };
  const Case cases[] = {
      {"root", "toor", "56 C4 5A 37 6C 55 4D 52 45 50 70 72 36"},
      {"pete", "secret", "50 50 6A 4F 75 47 34 51 4D 51 33 34 63"},
      {"@dmin", "admin123", "C0 C0 55 53 51 55 47 59 4E 6B 71 33 55"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(LoginHash(c.user, c.password)), c.hash) << c.user;
}
