/*
 * Pins the byte form of a whole document and its reading back: a signature string, the host name,
 * then the chain sections of CMasqData. The failure cases separate a wrong signature from data
 * that stops too soon.
 */
#include <gtest/gtest.h>

#include "model/CMasqData.h"
#include "model/DocumentFile.h"

TEST(DocumentFile, EmptyDocumentBytes) {
  CMasqData data;
  const auto bytes = WriteDocumentBytes("gw", data);
  // Two strings with one-byte length prefixes, "CV" and "gw", then three sections of a 16-bit
  // policy 4 and a 32-bit rule count 0.
  const std::vector<uint8_t> expected = {0x02, 0x43, 0x56, 0x02, 'g', 'w', 4, 0, 0, 0, 0, 0,
                                         4,    0,    0,    0,    0,   0,   4, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(WriteDocumentBytes("", data).size(), 3u + 1 + 18);
}

TEST(DocumentFile, ReadBackAndFailures) {
  CMasqData data;
  data.SetPolicy(1, 0x0100);
  auto rule = std::make_unique<RuleEntry>(RuleEntry::NewRule());
  rule->flags = 0x0004 | 2;
  data.GetRuleList(1)->AddEntry(std::move(rule));
  const auto bytes = WriteDocumentBytes("firewall.example", data);

  CMasqData back;
  std::string host;
  ASSERT_EQ(ReadDocumentBytes(bytes, host, back), DocumentReadResult::kOk);
  EXPECT_EQ(host, "firewall.example");
  EXPECT_EQ(back.GetPolicy(1), 0x0100);
  ASSERT_EQ(back.GetRuleList(1)->Count(), 1u);
  EXPECT_EQ(back.GetRuleList(1)->At(0)->flags, 0x0006);

  // A wrong letter case, a wrong length and an empty signature; the host passed in must stay as it
  // was.
  for (const std::vector<uint8_t>& wrong :
       {std::vector<uint8_t>{0x02, 'c', 'v', 0}, std::vector<uint8_t>{0x03, 'C', 'V', 'X'},
        std::vector<uint8_t>{0x00}}) {
    CMasqData d;
    std::string h = "kept";
    EXPECT_EQ(ReadDocumentBytes(wrong, h, d), DocumentReadResult::kWrongSignature);
    EXPECT_EQ(h, "kept");
  }
  // The cuts fall before the signature, inside it, inside the host name and inside the last rule.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{5}, bytes.size() - 1}) {
    CMasqData d;
    std::string h;
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_EQ(ReadDocumentBytes(part, h, d), DocumentReadResult::kEndsEarly) << cut;
  }
}
