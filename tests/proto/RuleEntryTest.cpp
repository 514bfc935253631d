/*
 * Pins down two byte forms of a rule entry: the wire image, which brings the whole entry back, and
 * the shorter stored form, which leaves three fields out. Both start from one sample whose fields
 * mostly differ, so swapped fields or bytes show up as a failed comparison.
 */
#include <gtest/gtest.h>

#include "proto/Archive.h"
#include "proto/RuleEntry.h"

namespace {
RuleEntry Sample() {
  RuleEntry e = RuleEntry::NewRule();
  e.next = 0x11223344;
  e.src = {10, 0, 0, 1};
  e.dst = {192, 168, 1, 10};
  e.srcMask = {255, 255, 255, 0};
  e.dstMask = {255, 255, 255, 255};
  e.via = 0x01020304;
  e.viaDevice = 7;
  e.flags = 0x8000 | 0x0204 | 1;  // an unknown bit survives
  e.srcPortCount = 2;
  e.dstPortCount = 1;
  // By the counts above, 1024 and 2048 are source ports and 80 is the destination port. The 9 sits
  // in the last slot, past the counted ports, and must still survive both round trips.
  e.ports = {1024, 2048, 80, 0, 0, 0, 0, 0, 0, 9};
  e.packetCount = 123456;
  e.byteCount = 0xDEADBEEF;
  e.tosAnd = 0xF0;
  e.tosXor = 0x0F;
  return e;
}
}  // namespace

TEST(RuleEntry, WireImageLayout) {
  const RuleEntry e = Sample();
  uint8_t w[RuleEntry::kWireSize];
  e.ToWire(w);
  EXPECT_EQ(w[0], 0x44);
  EXPECT_EQ((std::vector<uint8_t>(w + 4, w + 8)), (std::vector<uint8_t>{0x0A, 0, 0, 1}));
  EXPECT_EQ((std::vector<uint8_t>(w + 8, w + 12)), (std::vector<uint8_t>{0xC0, 0xA8, 1, 0x0A}));
  // The sample's flags combine to 0x8205, so the low byte 0x05 comes first.
  EXPECT_EQ(w[28], 0x05);
  EXPECT_EQ(w[29], 0x82);
  EXPECT_EQ(w[30], 2);
  EXPECT_EQ(w[34], 0x00);  // 1024 little-endian
  EXPECT_EQ(w[35], 0x04);
  EXPECT_EQ(w[64], 0xF0);
  EXPECT_EQ(RuleEntry::FromWire(w), e);
}

TEST(RuleEntry, StoredFormIs52BytesAndDropsLinkViaAndDevice) {
  const RuleEntry e = Sample();
  ArchiveWriter out;
  e.Store(out);
  ASSERT_EQ(out.Bytes().size(), RuleEntry::kStoredSize);
  EXPECT_EQ((std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().begin() + 4)),
            (std::vector<uint8_t>{0x0A, 0, 0, 1}));
  ArchiveReader in(out.Bytes());
  RuleEntry back;
  ASSERT_TRUE(RuleEntry::Load(in, back));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.next, 0u);
  EXPECT_EQ(back.via, 0u);
  EXPECT_EQ(back.viaDevice, 0u);
  RuleEntry expected = e;
  expected.next = expected.via = expected.viaDevice = 0;
  EXPECT_EQ(back, expected);
}

TEST(RuleEntry, StoredFormThatEndsEarlyIsRefused) {
  ArchiveWriter out;
  Sample().Store(out);
  // One byte short is enough: Load must report failure rather than pass off a partly filled entry.
  std::vector<uint8_t> cut(out.Bytes().begin(), out.Bytes().end() - 1);
  ArchiveReader in(cut);
  RuleEntry back;
  EXPECT_FALSE(RuleEntry::Load(in, back));
}

TEST(RuleEntry, NewRuleDefaults) {
  const RuleEntry e = RuleEntry::NewRule();
  EXPECT_EQ(e.tosAnd, 0xFF);
  EXPECT_EQ(e.tosXor, 0x00);
  EXPECT_EQ(e.packetCount, 0u);
}
