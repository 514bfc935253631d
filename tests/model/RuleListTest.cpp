/*
 * Pins down how a rule list turns entries into text rows, which entry it holds selected, and how
 * it is stored and loaded. At Redraw the entries go through the formatting functions into the
 * attached list box, together with the document's options and the looks the hook supplies. The
 * selection is a plain index that tests set directly and that may point at no entry, so
 * GetSelected and Redraw have to check it against the list.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/FakeControls.h"
#include "support/FakeHostDocument.h"
#include "support/RecordingMessages.h"
#include "proto/Archive.h"
#include "model/CRuleList.h"

namespace {
// Both port lists share one array, sources first and destinations right behind them. Together they
// must fit its ten places: three source ports and seven destination ports fill it exactly.
RuleEntry Rule(IPv4 src, IPv4 srcMask, IPv4 dst, IPv4 dstMask, uint16_t flags,
               std::vector<uint16_t> srcPorts = {}, std::vector<uint16_t> dstPorts = {}) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = src;
  e.srcMask = srcMask;
  e.dst = dst;
  e.dstMask = dstMask;
  e.flags = flags;
  e.srcPortCount = static_cast<uint16_t>(srcPorts.size());
  e.dstPortCount = static_cast<uint16_t>(dstPorts.size());
  size_t i = 0;
  for (uint16_t p : srcPorts) e.ports[i++] = p;
  for (uint16_t p : dstPorts) e.ports[i++] = p;
  return e;
}
std::unique_ptr<RuleEntry> Numbered(uint8_t n) {
  auto e = std::make_unique<RuleEntry>(RuleEntry::NewRule());
  e->src = {10, 0, 0, n};
  return e;
}
const IPv4 kAny{0, 0, 0, 0};
const IPv4 kHost{255, 255, 255, 255};
}  // namespace

TEST(RuleLine, DisplayLines) {
  struct Case {
    RuleEntry entry;
    const char* line;
  };
  // The low bits of the flags name the protocol (1 tcp, 2 udp, 3 icmp, 0 all); 0x0004 is accept,
  // 0x0100 reject, 0x0204 convert, and block has no action bit. 0x0008 turns two source ports into
  // a range and 0x0010 two destination ports: 1024 and 2048 read 1024-2048 with the bit and
  // 1024,2048 without. Port text is padded to twelve characters but not cut.
  const Case cases[] = {
      {Rule(kAny, kAny, {192, 168, 1, 10}, kHost, 0x0004 | 1, {}, {80}),
       "Any host\tAny net\tALL         \t192.168.1.10\tHost address\t80          \ttcp\taccept"},
      {Rule({10, 0, 0, 0}, {255, 0, 0, 0}, {172, 16, 0, 0}, {255, 255, 0, 0}, 0x0008 | 2,
            {1024, 2048}, {}),
       "10.0.0.0\tA class\t1024-2048   \t172.16.0.0\tB class\tALL         \tudp\tblock"},
      {Rule({10, 1, 2, 0}, {255, 255, 255, 0}, kAny, {255, 255, 255, 128}, 0x0100 | 3,
            {1024, 2048}, {}),
       "10.1.2.0\tC class\t1024,2048   \tAny host\t255.255.255.128\tALL         \ticmp\treject"},
      {Rule(kAny, kAny, kAny, kAny, 0x0010 | 0x0204, {7}, {6000, 6010}),
       "Any host\tAny net\t7           \tAny host\tAny net\t6000-6010   \tAll protocols\tconvert"},
      {Rule(kAny, kAny, kAny, kAny, 0x0004, {}, {65535, 1}),
       "Any host\tAny net\tALL         \tAny host\tAny net\t65535,1     \tAll protocols\taccept"},
      // Three or more ports: all of them, joined by commas.
      {Rule(kAny, kAny, kAny, kAny, 0x0004 | 1, {1, 2, 3}, {20, 21, 22, 23, 24, 25, 26}),
       "Any host\tAny net\t1,2,3       \tAny host\tAny net\t20,21,22,23,24,25,26\ttcp\taccept"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRuleLine(c.entry, false), c.line);
}

TEST(RuleLine, CountsBeyondTheTenPortsShowOnlyWhatExists) {
  RuleEntry e = Rule(kAny, kAny, kAny, kAny, 0x0004, {}, {});
  // Destination ports begin behind the nine source ports, at index 9, where one place is left. The
  // claimed 40000 therefore shows just the 10.
  e.srcPortCount = 9;
  e.dstPortCount = 40000;
  e.ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(PortText(e, true), "10          ");
  // Now the destinations would begin outside the array. The column is blank rather than ALL, which
  // stands for a count of zero.
  e.srcPortCount = 65535;
  EXPECT_EQ(PortText(e, true), "            ");
}

TEST(RuleLine, ResolvesNamesOnlyWhenAsked) {
  FakeResolver resolver;
  resolver.names[{192, 168, 1, 10}] = "www.example.test";
  const RuleEntry e = Rule(kAny, kAny, {192, 168, 1, 10}, kHost, 0x0004, {}, {});
  EXPECT_EQ(FormatRuleLine(e, true),
            "Any host\tAny net\tALL         \twww.example.test\tHost address\tALL         "
            "\tAll protocols\taccept");
  EXPECT_NE(FormatRuleLine(e, false).find("192.168.1.10"), std::string::npos);
  // An address without a name stays dotted.
  EXPECT_EQ(AddressText({1, 2, 3, 4}, true), "1.2.3.4");
}

TEST(RuleList, AddEntryMovesTheSelection) {
  CRuleList list;
  EXPECT_EQ(list.m_nSelection, -1);
  EXPECT_FALSE(list.HasSelection());
  for (uint8_t n = 1; n <= 3; ++n) list.AddEntry(Numbered(n));
  EXPECT_EQ(list.m_nSelection, 2);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.GetSelected()->src[3], 3);
}

TEST(RuleList, GetSelectedWithoutSelection) {
  RecordingMessages messages;
  CRuleList list;
  list.AddEntry(Numbered(1));
  // Nothing chosen is worth a message to the user; the caller gets null with or without one and
  // must test for it.
  list.m_nSelection = -1;
  EXPECT_EQ(list.GetSelected(), nullptr);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Select one rule first!!"});
  list.m_nSelection = 5;  // no entry there: none, silently
  EXPECT_EQ(list.GetSelected(), nullptr);
  EXPECT_EQ(messages.Messages().size(), 1u);
}

TEST(RuleList, RemoveAt) {
  CRuleList list;
  for (uint8_t n = 1; n <= 3; ++n) list.AddEntry(Numbered(n));
  EXPECT_FALSE(list.RemoveAt(-1));
  EXPECT_FALSE(list.RemoveAt(3));
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_TRUE(list.RemoveAt(2));
  // Index 2 now has no entry behind it, so whoever removes a rule has to set the selection before
  // relying on it.
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.m_nSelection, 2);  // untouched
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.At(0)->src[3], 2);
}

TEST(RuleList, ReplaceAt) {
  CRuleList list;
  for (uint8_t n = 1; n <= 3; ++n) list.AddEntry(Numbered(n));
  list.m_nSelection = 0;
  // The last index: the new entry stands at the end.
  EXPECT_TRUE(list.ReplaceAt(2, *Numbered(9)));
  EXPECT_EQ(list.At(2)->src[3], 9);
  // The entry already there, edited in place, replaced by itself.
  RuleEntry* first = list.At(0);
  // Source and target are the same object here, so replacing must not free the target before
  // reading from it.
  first->dst = {1, 1, 1, 1};
  EXPECT_TRUE(list.ReplaceAt(0, *first));
  EXPECT_EQ(list.At(0), first);
  EXPECT_EQ(list.At(0)->dst, (IPv4{1, 1, 1, 1}));
  EXPECT_EQ(list.Count(), 3u);
  // No entry at the index: nothing taken over.
  auto spare = Numbered(7);
  // A failed call must leave the pointer with the caller: the rule is not lost, and the same spare
  // goes in at index 1 below.
  EXPECT_FALSE(list.ReplaceAt(3, std::move(spare)));
  ASSERT_NE(spare, nullptr);
  EXPECT_FALSE(list.ReplaceAt(0x8000, *spare));  // negative as a signed index
  EXPECT_TRUE(list.ReplaceAt(1, std::move(spare)));
  EXPECT_EQ(spare, nullptr);
  EXPECT_EQ(list.At(1)->src[3], 7);
  EXPECT_EQ(list.m_nSelection, 0);
}

TEST(RuleList, RedrawWritesEveryRowAndSelects) {
  FakeListBox box;
  CRuleList list;
  list.SetListBox(&box);
  list.Redraw();
  EXPECT_TRUE(box.rows.empty());
  EXPECT_EQ(box.selection, -1);
  for (uint8_t n = 1; n <= 3; ++n) list.AddEntry(Numbered(n));
  list.m_nSelection = 1;
  list.Redraw();
  ASSERT_EQ(box.rows.size(), 3u);
  EXPECT_EQ(box.rows[0].substr(0, 9), "10.0.0.1\t");
  EXPECT_EQ(box.selection, 1);
  // The rows are replaced, not appended to, so another Redraw still gives three. An index without
  // an entry becomes -1 in the box.
  list.m_nSelection = 7;
  list.Redraw();
  EXPECT_EQ(box.rows.size(), 3u);
  EXPECT_EQ(box.selection, -1);
}

TEST(RuleList, RedrawFollowsTheDocumentsResolveOption) {
  FakeResolver resolver;
  resolver.names[{10, 0, 0, 1}] = "alpha";
  FakeHostDocument doc;
  FakeListBox box;
  CRuleList list(&doc);
  list.SetListBox(&box);
  list.AddEntry(Numbered(1));
  list.Redraw();
  EXPECT_EQ(box.rows[0].substr(0, 9), "10.0.0.1\t");
  // The list reads the option through its document pointer at Redraw, so the row changes though
  // the entry does not. The document must still exist at that time.
  doc.resolveNames = true;
  list.Redraw();
  EXPECT_EQ(box.rows[0].substr(0, 6), "alpha\t");
}

TEST(RuleList, CountersAreTwoMoreColumnsOnlyWhenShown) {
  FakeHostDocument doc;
  FakeListBox box;
  CRuleList list(&doc);
  list.SetListBox(&box);
  auto e = Numbered(1);
  e->packetCount = 12345;
  e->byteCount = 4294967295u;
  list.AddEntry(std::move(e));
  list.Redraw();
  const std::string plain = box.rows.at(0);
  // Seven tabs part the eight plain columns; the counters go behind them, leaving the front of the
  // row as it was.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\t'), 7);
  doc.showCounters = true;
  list.Redraw();
  EXPECT_EQ(box.rows.at(0), plain + "\t12k\t4.3G");
}

TEST(RuleList, CountTextKeepsLargeNumbersShort) {
  // Four digits are shown in full; larger numbers are rounded, with one decimal while below ten
  // millions or ten thousand millions: 1549999 gives 1.5M, 1550000 gives 1.6M. Rounding can move a
  // number up a step: 999999 would be 1000k and becomes 1.0M, 9999999 would be 10.0M and becomes
  // 10M.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"},          {9999, "9999"},      {10000, "10k"},      {10499, "10k"},
      {10500, "11k"},    {999499, "999k"},    {999999, "1.0M"},    {1000000, "1.0M"},
      {1549999, "1.5M"}, {1550000, "1.6M"},   {9999999, "10M"},    {25000000, "25M"},
      {999999999, "1.0G"}, {1000000000, "1.0G"}, {4294967295u, "4.3G"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(CountText(n), text) << n;
}

TEST(RuleList, RowLooksComeFromTheHookAtEachRedraw) {
  FakeListBox box;
  CRuleList list;
  list.SetListBox(&box);
  for (uint8_t n = 1; n <= 3; ++n) list.AddEntry(Numbered(n));
  list.Redraw();
  EXPECT_TRUE(box.looks.empty());
  list.SetRowLooks([](const CRuleList& l) {
    // Looks are matched to rows by index, so there is one for each entry, plain unless set.
    std::vector<RowLook> looks(l.Count());
    looks[2] = RowLook{true, "never matches"};
    return looks;
  });
  list.Redraw();
  ASSERT_EQ(box.looks.size(), 3u);
  EXPECT_FALSE(box.looks[0].dimmed);
  EXPECT_TRUE(box.looks[2].dimmed);
  EXPECT_EQ(box.looks[2].note, "never matches");
}

TEST(RuleList, StoreAndLoad) {
  CRuleList list;
  list.AddEntry(Numbered(1));
  auto second = Numbered(2);
  second->next = 99;  // not stored
  second->flags = 0x4000 | 0x0004;
  list.AddEntry(std::move(second));
  ArchiveWriter out;
  list.Serialize(out);
  // Four bytes of count and two entries of 52 bytes leave no room for the selection; after loading
  // it stands on the last entry, as after adding.
  EXPECT_EQ(out.Bytes().size(), 108u);
  EXPECT_EQ(out.Bytes()[0], 2);

  CRuleList back;
  ArchiveReader in(out.Bytes());
  ASSERT_TRUE(back.Serialize(in));
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.m_nSelection, 1);
  EXPECT_EQ(*back.At(0), *list.At(0));
  RuleEntry expected = *list.At(1);
  expected.next = 0;
  EXPECT_EQ(*back.At(1), expected);
}

TEST(RuleList, LoadWithCountZeroKeepsNoSelection) {
  const std::vector<uint8_t> bytes = {0, 0, 0, 0};
  ArchiveReader in(bytes);
  CRuleList list;
  EXPECT_TRUE(list.Serialize(in));
  EXPECT_EQ(list.m_nSelection, -1);
}

TEST(RuleList, CountBeyondTheDataFailsAndKeepsWhatWasRead) {
  CRuleList one;
  one.AddEntry(Numbered(1));
  ArchiveWriter out;
  one.Serialize(out);
  std::vector<uint8_t> bytes = out.Bytes();
  // The count now claims over 200 thousand million bytes of entries, so a loader must not set
  // storage aside by it. Reading fails at the second entry, and the caller is left with a partial
  // list of one.
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;  // four thousand million entries
  ArchiveReader in(bytes);
  CRuleList list;
  EXPECT_FALSE(list.Serialize(in));
  EXPECT_EQ(list.Count(), 1u);
}
