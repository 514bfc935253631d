/*
 * Checks the fixed words for actions, protocols and chains in both directions: text to code,
 * ignoring case, and code to text. Text that does not match in full falls back to code 0, which
 * has a meaning of its own: block, all protocols or forward.
 */
#include <gtest/gtest.h>

#include "proto/Vocabulary.h"

TEST(Vocabulary, ActionFromNameFoldsCaseButMatchesWholeText) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"accept", 0x0004}, {"ACCEPT", 0x0004}, {"Accept", 0x0004}, {"convert", 0x0204},
      {"Reject", 0x0100}, {"block", 0x0000},  {"accept ", 0x0000}, {"", 0x0000},
      {"acc", 0x0000},
  };
  for (const auto& [text, flags] : cases) EXPECT_EQ(ActionFromName(text), flags) << text;
}

// Flags may hold several action bits at once. 0x0304 has accept, reject and 0x0200, and convert
// wins; without 0x0200, as in 0x0104, accept wins over reject.
TEST(Vocabulary, ActionNameTestsConvertAcceptRejectInThatOrder) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0000, "block"},   {0x0200, "block"},   {0x0104, "accept"}, {0x0304, "convert"},
      {0x0205, "convert"}, {0x0101, "reject"},  {0x0004, "accept"}, {0x0204, "convert"},
  };
  for (const auto& [flags, name] : cases) EXPECT_EQ(ActionName(flags), name) << flags;
}

TEST(Vocabulary, Protocols) {
  EXPECT_EQ(ProtocolFromName("TCP"), 1);
  EXPECT_EQ(ProtocolFromName("udp"), 2);
  EXPECT_EQ(ProtocolFromName("Icmp"), 3);
  EXPECT_EQ(ProtocolFromName("All protocols"), 0);
  EXPECT_EQ(ProtocolFromName("tcp/ip"), 0);
  for (uint16_t code : std::initializer_list<uint16_t>{0, 4, 5}) EXPECT_EQ(ProtocolName(code), "All protocols") << code;
  EXPECT_EQ(ProtocolName(1), "tcp");
  EXPECT_EQ(ProtocolName(3), "icmp");
}

TEST(Vocabulary, Chains) {
  // An unknown chain name gives the forward chain, whereas the unknown code 3 below gives an empty
  // name.
  for (const char* text : {"Forward", "FORWARD", "", "inputs"}) EXPECT_EQ(ChainFromName(text), 0) << text;
  EXPECT_EQ(ChainFromName("OUTPUT"), 2);
  EXPECT_EQ(ChainFromName("Input"), 1);
  EXPECT_EQ(ChainName(0), "forward");
  EXPECT_EQ(ChainName(1), "input");
  EXPECT_EQ(ChainName(2), "output");
  EXPECT_EQ(ChainName(3), "");
}
