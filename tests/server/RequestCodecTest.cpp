// Request packets as the daemon decodes them.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "proto/Packet.h"
#include "server/RequestCodec.h"

using namespace corvaned;

namespace {
// Lets the table hold packets as strings, which may contain zero bytes; the size is passed along.
DecodeStatus Decode(const std::string& bytes, Incoming& out) {
  return DecodeRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}
}  // namespace

// Runs good and faulty packets through the decoder from one table. A fault is expected as a
// status, and the order of the checks matters to the caller: fields are compared for good packets
// alone.
TEST(RequestDecoding, FieldsPayloadRuleAndFaults) {
  const std::string rule(72, '\x05');
  std::string badSum = PacketBytes(kind::kListChain, 1, 0, 0, "");
  badSum.back() = static_cast<char>(badSum.back() ^ 0x40);
  std::string shortLength = PacketBytes(kind::kListChain, 1, 0, 0, "");
  // The same fault as in the assembler's test: 10 is one below the shortest packet.
  shortLength[packet::at::kLength] = 10;
  const struct {
    const char* name;
    std::string bytes;
    DecodeStatus status;
    // Defaults let the rows for faults end after the status, as their fields are not compared.
    uint8_t kind = 0, arg = 0;
    uint16_t value = 0;
    uint8_t flag = 0;
    size_t payload = 0;
  } cases[] = {
      {"listing", PacketBytes(kind::kListChain, 2, 0, 0, ""), DecodeStatus::kOk, 2, 2, 0, 0, 0},
      {"policy in the value", PacketBytes(kind::kSetPolicy, 1, 0x0104, 0, ""), DecodeStatus::kOk, 5, 1,
       0x0104, 0, 0},
      {"rule", PacketBytes(kind::kAddRule, 0, 0, 1, rule), DecodeStatus::kOk, 3, 0, 0, 1, 72},
      {"delete: the flag is the rule number", PacketBytes(kind::kDeleteRule, 1, 0, 9, ""),
       DecodeStatus::kOk, 4, 1, 0, 9, 0},
      {"delete never carries a payload", PacketBytes(kind::kDeleteRule, 1, 0, 9, rule),
       DecodeStatus::kBadLength},
      {"payload without the flag", PacketBytes(kind::kListChain, 1, 0, 0, "ab"), DecodeStatus::kBadLength},
      {"flag without payload: the request's handler judges it", PacketBytes(kind::kAddRule, 1, 0, 1, ""),
       DecodeStatus::kOk, 3, 1, 0, 1, 0},
      {"length byte below 11", shortLength, DecodeStatus::kBadLength},
      {"fewer bytes than announced", PacketBytes(kind::kAddRule, 0, 0, 1, rule).substr(0, 40),
       DecodeStatus::kBadLength},
      {"checksum", badSum, DecodeStatus::kBadChecksum},
  };
  for (const auto& c : cases) {
    Incoming in;
    // Stops at a wrong status, since comparing the fields of a packet that was not decoded would
    // tell nothing.
    ASSERT_EQ(Decode(c.bytes, in), c.status) << c.name;
    if (c.status != DecodeStatus::kOk) continue;
    EXPECT_EQ(in.kind, c.kind) << c.name;
    EXPECT_EQ(in.arg, c.arg) << c.name;
    EXPECT_EQ(in.value, c.value) << c.name;
    EXPECT_EQ(in.flag, c.flag) << c.name;
    EXPECT_EQ(in.payload.size(), c.payload) << c.name;
  }
  // Zero stands for a length byte that no packet can have, so a caller must not take it for a
  // size.
  EXPECT_EQ(AnnouncedLength(reinterpret_cast<const uint8_t*>(shortLength.data())), 0u);
}

// The hash is the last 13 characters and a line feed must stand right before it. With the hash one
// character short, the 13th from the end is the line feed itself and the character before it is
// the n of admin, so the text is refused.
TEST(RequestDecoding, LoginTextIsNameLineFeedAndAWholeHash) {
  const std::string hash = "ab0123456789x";
  const struct {
    std::string text;
    bool ok;
    // Compared for accepted texts alone; the empty name in the other rows is a filler.
    const char* user;
  } cases[] = {
      {"admin\n" + hash, true, "admin"},
      {"a\nb\n" + hash, true, "a\nb"},  // the line feed before the hash counts
      {"\n" + hash, false, ""},          // no name
      {"admin\n" + hash.substr(1), false, ""},
      {"admin" + hash, false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    LoginRequest login;
    // Built from the iterators, so line feeds inside the text are carried over like other bytes.
    const std::vector<uint8_t> payload(c.text.begin(), c.text.end());
    ASSERT_EQ(ParseLoginText(payload, login), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.hash, hash);
  }
}
