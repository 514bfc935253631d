#include <gtest/gtest.h>

#include "proto/Archive.h"

TEST(ArchiveString, ThreeLengthForms) {
  struct Case {
    size_t length;
    std::vector<uint8_t> prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {2, {0x02}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const std::string s(c.length, 'x');
    ArchiveWriter out;
    out.WriteString(s);
    const auto& b = out.Bytes();
    ASSERT_EQ(b.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(c.prefix.size())),
              c.prefix)
        << c.length;
    ArchiveReader in(b);
    std::string back;
    ASSERT_TRUE(in.ReadString(back)) << c.length;
    EXPECT_EQ(back, s);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(ArchiveString, SignatureBytesAndShortData) {
  ArchiveWriter out;
  out.WriteString("CV");
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0x02, 0x43, 0x56}));
  const std::vector<uint8_t> cut = {0x05, 'a', 'b'};
  ArchiveReader in(cut);
  std::string s;
  EXPECT_FALSE(in.ReadString(s));
  EXPECT_TRUE(in.Failed());
  uint8_t v;
  EXPECT_FALSE(in.ReadU8(v));  // stays failed
}
