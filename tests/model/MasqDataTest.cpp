/*
 * Checks that a state of three chains keeps a policy and a rule list under each chain number from
 * 0 to 2, shows a policy in a chooser, and comes back unchanged from an archive. The sections are
 * stored as forward (0), output (2), input (1), so writer and reader must share an order that is
 * not the numeric one. A section is a two-byte policy, a four-byte count and 52 bytes for each
 * rule.
 */
#include <gtest/gtest.h>

#include "support/FakeControls.h"
#include "proto/Archive.h"
#include "model/CMasqData.h"

namespace {
std::unique_ptr<RuleEntry> Entry(uint8_t n) {
  auto e = std::make_unique<RuleEntry>(RuleEntry::NewRule());
  e->dst = {192, 168, 0, n};
  return e;
}
}  // namespace

TEST(MasqData, NewStateHasThreeEmptyAcceptChains) {
  CMasqData data;
  for (uint16_t c : std::initializer_list<uint16_t>{0, 1, 2}) {
    EXPECT_EQ(data.GetPolicy(c), 4) << c;
    ASSERT_NE(data.GetRuleList(c), nullptr);
    EXPECT_EQ(data.GetRuleList(c)->Count(), 0u);
  }
  EXPECT_EQ(data.GetPolicy(3), 0);
  EXPECT_EQ(data.GetRuleList(3), nullptr);
  EXPECT_EQ(data.m_pPolicyCombo, nullptr);
}

TEST(MasqData, SetPolicySelectsTheActionInTheChooser) {
  FakeChooser combo({"Accept", "Convert", "Reject", "Block"});
  CMasqData data;
  data.m_pPolicyCombo = &combo;
  data.SetPolicy(0, 0x0204);
  EXPECT_EQ(data.GetPolicy(0), 0x0204);
  EXPECT_EQ(combo.GetSelectedText(), "Convert");
  data.SetPolicy(1, 0x0000);
  EXPECT_EQ(combo.GetSelectedText(), "Block");
  // 0x0100 would select Reject, so a chooser still on Block proves that the bad chain number never
  // reached it.
  data.SetPolicy(7, 0x0100);  // not a chain: nothing changes
  EXPECT_EQ(combo.GetSelectedText(), "Block");
  EXPECT_EQ(data.GetPolicy(7), 0);
}

TEST(MasqData, SetRuleListAndListBox) {
  FakeListBox box;
  CMasqData data;
  data.SetListBox(&box);
  EXPECT_EQ(data.GetRuleList(2)->GetListBox(), &box);
  auto list = std::make_unique<CRuleList>();
  list->AddEntry(Entry(1));
  // Moving the owner leaves the list at its address, so a pointer taken beforehand still
  // identifies it.
  CRuleList* raw = list.get();
  EXPECT_TRUE(data.SetRuleList(2, std::move(list)));
  EXPECT_EQ(data.GetRuleList(2), raw);
  EXPECT_FALSE(data.SetRuleList(3, std::make_unique<CRuleList>()));
  EXPECT_EQ(data.GetRuleList(3), nullptr);
}

TEST(MasqData, EmptyStateSerializesToThreeDefaultSections) {
  CMasqData data;
  ArchiveWriter out;
  data.Serialize(out);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0}));
}

TEST(MasqData, SectionsComeForwardOutputInputAndReadBackIntoTheirChains) {
  CMasqData data;
  data.SetPolicy(0, 0x0204);
  data.SetPolicy(2, 0x0100);
  data.SetPolicy(1, 0x0000);
  data.GetRuleList(2)->AddEntry(Entry(2));
  // Input gets two rules and output one, so a swap of the two sections shows in the counts too.
  data.GetRuleList(1)->AddEntry(Entry(1));
  data.GetRuleList(1)->AddEntry(Entry(11));
  ArchiveWriter out;
  data.Serialize(out);
  const auto& b = out.Bytes();
  ASSERT_EQ(b.size(), 18u + 3 * 52);
  EXPECT_EQ(b[0], 0x04);  // forward, convert
  EXPECT_EQ(b[1], 0x02);
  // Forward has no rules and ends after six bytes; output starts at byte 6 with 0x0100, low byte
  // first.
  EXPECT_EQ(b[6], 0x00);  // output, reject
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8], 1);     // one output rule

  CMasqData back;
  ArchiveReader in(b);
  ASSERT_TRUE(back.Serialize(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.GetPolicy(0), 0x0204);
  EXPECT_EQ(back.GetPolicy(2), 0x0100);
  EXPECT_EQ(back.GetPolicy(1), 0x0000);
  EXPECT_EQ(back.GetRuleList(0)->Count(), 0u);
  ASSERT_EQ(back.GetRuleList(2)->Count(), 1u);
  EXPECT_EQ(back.GetRuleList(2)->At(0)->dst[3], 2);
  ASSERT_EQ(back.GetRuleList(1)->Count(), 2u);
  EXPECT_EQ(back.GetRuleList(1)->At(1)->dst[3], 11);
}

// The first section is complete in six bytes; the second stops after its policy, so reading its
// count fails.
TEST(MasqData, ShortArchiveFails) {
  const std::vector<uint8_t> bytes = {4, 0, 0, 0, 0, 0, 4, 0};
  ArchiveReader in(bytes);
  CMasqData data;
  EXPECT_FALSE(data.Serialize(in));
}
