#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "proto/Checksum.h"
#include "proto/LoginHash.h"
#include "proto/Packet.h"

namespace {
std::string Hex(const std::string& s) {
  std::string out;
  // Two digits, a space and the terminating zero fill the four bytes exactly.
  char b[4];
  // Unsigned, because a negative char would be widened and print as FFFFFFC4 instead of C4.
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

// The definition, one bit at a time: the reference the byte table must match.
uint32_t BitByBitChecksum(const uint8_t* data, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t t = ((r >> 15) ^ (data[i] >> bit)) & 1u;
      r <<= 1;
      if (t) r ^= 0x1021u;
    }
  }
  return r;
}

TEST(Checksum, MatchesTheBitByBitDefinition) {
  // Every single byte (each table entry) and random runs long enough for
  // every bit of the 32-bit register to be filled and shifted out.
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t one = static_cast<uint8_t>(b);
    const uint8_t two[] = {0xA5, one};
    ASSERT_EQ(Checksum(&one, 1), BitByBitChecksum(&one, 1)) << b;
    ASSERT_EQ(Checksum(two, 2), BitByBitChecksum(two, 2)) << b;
  }
  std::mt19937 random(26);
  std::vector<uint8_t> data(300);
  for (int run = 0; run < 500; ++run) {
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    const size_t n = random() % data.size();
    ASSERT_EQ(Checksum(data.data(), n), BitByBitChecksum(data.data(), n)) << run;
  }
}

TEST(Packet, RequestBytes) {
  struct Case { uint8_t kind, arg; uint16_t number; const char* bytes; };
  const Case cases[] = {
      {kind::kEnd, 0, 0, "0A 00 00 00 0B 00 00 BF 03 5F F8"},
      {kind::kListChain, 1, 0, "02 01 00 00 0B 00 00 B2 D5 F2 8B"},
      {kind::kSetPolicy, 0, 0x0204, "05 00 02 04 0B 00 00 24 07 A4 33"},
  };
  // The number goes out high byte first, the checksum low byte first: 0x0204 becomes 02 04 in
  // bytes 2 and 3.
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

TEST(Packet, ValueLosesBitsFourToSevenButPoliciesPass) {
  uint8_t buf[packet::kSendBuffer];
  // 0x12F4 goes out as 12 04: the high byte is kept, the low byte keeps its lower four bits.
  EncodeRequest(*MakeRequest(kind::kSetPolicy, 0, 0x12F4), buf);
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_EQ(buf[3], 0x04);
  for (const uint16_t policy : std::initializer_list<uint16_t>{0x0000, 0x0004, 0x0100, 0x0204}) {
    EncodeRequest(*MakeRequest(kind::kSetPolicy, 0, policy), buf);
    EXPECT_EQ(static_cast<uint16_t>(buf[2] << 8 | buf[3]), policy);
  }
}

TEST(Packet, DecodeReplyFindsTheChecksumAfterWhatWasCopied) {
  // A header, optional payload bytes, and the checksum of what precedes it.
  auto make = [](uint8_t length, uint8_t flag, size_t payloadBytes) {
    // Bytes 2 and 3 hold 0x0184, the 388 expected below.
    std::vector<uint8_t> p = {0x84, 0, 0x01, 0x84, length, 0, flag};
    for (size_t i = 0; i < payloadBytes; ++i) p.push_back(static_cast<uint8_t>(i + 1));
    const uint32_t sum = Checksum(p.data(), p.size());
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    return p;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hasBlock;
    size_t copied;
  };
  const Case cases[] = {
      {"flag zero, length byte says more", make(30, 0, 0), false, 0},
      {"flag set, length byte 11", make(11, 1, 0), true, 0},
      {"flag set, length byte below 11", make(5, 1, 0), true, 0},
      {"flag set, full payload", make(83, 1, 72), true, 72},
  };
  // A frame is 7 header bytes, the payload and 4 checksum bytes, so length 83 means 83 - 11 = 72.
  // Length 5 must give 0 and not wrap around.
  for (const Case& c : cases) {
    Reply r;
    EXPECT_TRUE(DecodeReply(c.bytes.data(), c.bytes.size(), r)) << c.name;
    EXPECT_EQ(r.number, 388) << c.name;
    EXPECT_EQ(r.payload != nullptr, c.hasBlock) << c.name;
    EXPECT_EQ(r.payloadSize, c.copied) << c.name;
  }
  // The length byte announces 72 payload bytes but only 9 arrived: the copy
  // and the checksum stay inside what arrived.
  std::vector<uint8_t> cut = make(83, 1, 72);
  // 20 - 11 leaves 9 payload bytes. The last four bytes are now payload taken for a checksum, so
  // decoding fails, yet the 9 bytes are still delivered.
  cut.resize(20);
  Reply r;
  EXPECT_FALSE(DecodeReply(cut.data(), cut.size(), r));
  EXPECT_EQ(r.payloadSize, 9u);
  EXPECT_EQ((*r.payload)[9], 0);
}
