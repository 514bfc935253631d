/*
 * Tables of typed text and the value expected from the protocol, address and port parsers, where
 * nullopt means refused. The parsers take the whole text or nothing, so stray blanks and letters
 * are refused.
 */
#include <gtest/gtest.h>

#include "model/PacketText.h"

TEST(PacketText, ProtocolsAddressesAndPortsAsTyped) {
  // Names match in either case and numbers run from 0 to 255; "all" is no single protocol and
  // gives none.
  const std::pair<const char*, std::optional<uint8_t>> protocols[] = {
      {"tcp", 6}, {"UDP", 17}, {"Icmp", 1}, {"47", 47}, {"0", 0}, {"255", 255},
      {"256", std::nullopt}, {"all", std::nullopt}, {"", std::nullopt}, {"tcp ", std::nullopt},
  };
  for (const auto& [text, proto] : protocols) EXPECT_EQ(ParseIpProtocol(text), proto) << text;

  // Four octets are required, and a leading zero as in "010" is refused.
  const std::pair<const char*, std::optional<IPv4>> addresses[] = {
      {"10.0.0.1", IPv4{10, 0, 0, 1}}, {"255.255.255.255", IPv4{255, 255, 255, 255}},
      {"10.0.0", std::nullopt},        {"10.0.0.256", std::nullopt},
      {"010.0.0.1", std::nullopt},     {"10.0.0.1 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, a] : addresses) EXPECT_EQ(ParseDottedQuad(text), a) << text;

  // Port 0 is accepted; 65536 must not wrap round to it.
  const std::pair<const char*, std::optional<uint16_t>> ports[] = {
      {"0", 0}, {"80", 80}, {"65535", 65535}, {"65536", std::nullopt},
      {"-1", std::nullopt}, {"8o", std::nullopt}, {"", std::nullopt}, {"123456", std::nullopt},
  };
  for (const auto& [text, port] : ports) EXPECT_EQ(ParsePortNumber(text), port) << text;

  EXPECT_EQ(IpProtocolText(6), "tcp");
  EXPECT_EQ(IpProtocolText(47), "protocol 47");
}
