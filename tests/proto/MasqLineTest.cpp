#include <gtest/gtest.h>

#include <cstring>

#include "proto/MasqLine.h"

namespace {
MasqEntry Entry(uint16_t protocol) {
  MasqEntry e;
  e.protocol = protocol;
  e.src = {10, 0, 0, 5};
  e.srcPort = 1025;
  e.masqPort = 3000;
  e.dst = {192, 0, 2, 1};
  e.dstPort = 80;
  return e;
}
}  // namespace

TEST(MasqLine, Format) {
  EXPECT_EQ(FormatMasqLine(Entry(2)), "UDP\t10.0.0.5\t   1025\t    3000\t  192.0.2.1\t     80");
  EXPECT_EQ(FormatMasqLine(Entry(1)).substr(0, 4), "TCP\t");
  EXPECT_EQ(FormatMasqLine(Entry(3)).substr(0, 5), "ICMP\t");
  for (uint16_t code : std::initializer_list<uint16_t>{0, 6, 0x0101})
    EXPECT_EQ(FormatMasqLine(Entry(code)).substr(0, 14), "ALL PROTOCOLS\t") << code;
}

TEST(MasqLine, WireFieldsAreNetworkOrder) {
  const uint8_t wire[MasqEntry::kWireSize] = {0x00, 0x02, 0x04, 0x01, 0x00, 0x50, 0x0B, 0xB8,
                                              10,   0,    0,    5,    192,  0,    2,    1};
  const MasqEntry e = MasqEntry::FromWire(wire);
  EXPECT_EQ(e.protocol, 2);
  EXPECT_EQ(e.srcPort, 1025);
  EXPECT_EQ(e.dstPort, 80);
  EXPECT_EQ(e.masqPort, 3000);
  EXPECT_EQ(FormatMasqLine(e), FormatMasqLine(Entry(2)));
  uint8_t back[MasqEntry::kWireSize];
  e.ToWire(back);
  EXPECT_EQ(0, std::memcmp(back, wire, sizeof wire));
  MasqEntry high;
  high.srcPort = 65535;
  EXPECT_NE(FormatMasqLine(high).find("   65535\t"), std::string::npos);
}
