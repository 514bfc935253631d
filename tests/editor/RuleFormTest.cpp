/*
 * Tests the rule form without any window, by setting the texts of its controls directly. Tests
 * either fill the form by hand or load it from an entry, then run CheckFields and store the
 * result. CheckFields judges only what was typed, while StoreToEntry also looks up host names and
 * can still fail after the checks passed. A loaded rule may hold more ports than the form shows,
 * so several tests follow which of them survive an edit. The last test runs the same path through
 * BuildRuleFromForm, which takes plain values.
 */
#include <gtest/gtest.h>

#include "EditorFakes.h"
#include "support/FakeControls.h"
#include "support/RecordingMessages.h"
#include "editor/CRuleForm.h"
#include "editor/RuleDialogIds.h"
#include "proto/Vocabulary.h"

namespace {
using Octets = std::array<std::string, 4>;

void SetOctets(std::array<CMyEdit, 4>& fields, const Octets& texts) {
  for (size_t i = 0; i < 4; ++i) fields[i].SetText(texts[i]);
}

// Holds a form with its two service tables. The members' order matters: the tables read the
// services file when constructed, and the form refers to both tables, so it comes after them and
// is destroyed before them.
class RuleForm : public ::testing::Test {
 protected:
  TempServicesFile file{kTestServices};
  RecordingMessages messages;
  FakeResolver resolver;
  CServiceTable srcTable{file.Paths()};
  CServiceTable dstTable{file.Paths()};
  CRuleForm form{srcTable, dstTable};

  // Both sides typed, single hosts, so only what a test changes matters.
  void TypedHosts() {
    form.m_srcMode = addrmode::kSingleHost;
    form.m_dstMode = addrmode::kSingleHost;
  }
  // Callers run CheckFields first. A failed store marks the test as failed but still returns the
  // entry as it stands.
  RuleEntry Store() {
    RuleEntry e;
    EXPECT_TRUE(form.StoreToEntry(e));
    return e;
  }
};

// The first checks pin the starting texts and modes, the later ones the length limits and the
// mapping from control ids to members.
TEST_F(RuleForm, NewFormHoldsTheInitialValues) {
  for (int id : ruledlg::kSource.address) EXPECT_EQ(form.EditById(id)->GetText(), "0");
  for (int id : ruledlg::kDestination.mask) EXPECT_EQ(form.EditById(id)->GetText(), "0");
  EXPECT_EQ(form.m_protocol.GetText(), "All protocols");
  EXPECT_EQ(form.m_action.GetText(), "");
  EXPECT_EQ(form.m_src.service.GetText(), "");
  // Mode 0 is the host name mode.
  EXPECT_EQ(form.m_srcMode, 0);
  EXPECT_EQ(form.m_dstMode, 0);
  EXPECT_TRUE(form.m_bReset);
  EXPECT_EQ(form.m_src.hostName.m_nMaxChars, 50);
  EXPECT_EQ(form.m_dst.hostName.m_nMaxChars, 50);
  EXPECT_EQ(form.m_src.address[0].m_nMaxChars, 5);
  EXPECT_EQ(form.EditById(1023), &form.m_src.address[0]);
  EXPECT_EQ(form.EditById(1043), &form.m_dst.mask[3]);
  EXPECT_EQ(form.EditById(1051), &form.m_dst.hostName);
  EXPECT_EQ(form.ChooserById(1059), &form.m_protocol);
  // An id that belongs to no edit field gives null, not some default control.
  EXPECT_EQ(form.EditById(1003), nullptr);
}

TEST_F(RuleForm, AddressModesGiveTheirMasks) {
  struct Case {
    uint8_t mode;
    Octets mask;
    IPv4 expectedMask;
  } cases[] = {
      {addrmode::kClassA, {"9", "9", "9", "9"}, {255, 0, 0, 0}},
      {addrmode::kClassB, {"9", "9", "9", "9"}, {255, 255, 0, 0}},
      {addrmode::kClassC, {"9", "9", "9", "9"}, {255, 255, 255, 0}},
      {addrmode::kSingleHost, {"9", "9", "9", "9"}, {255, 255, 255, 255}},
      {addrmode::kNetmask, {"255", "255", "240", "0"}, {255, 255, 240, 0}},
  };
  for (const Case& c : cases) {
    TypedHosts();
    form.m_srcMode = c.mode;
    SetOctets(form.m_src.address, {"192", "168", "1", "0"});
    SetOctets(form.m_src.mask, c.mask);
    ASSERT_TRUE(form.CheckFields()) << int(c.mode);
    const RuleEntry e = Store();
    // The same address as typed, in hex: 192 = 0xC0, 168 = 0xA8.
    EXPECT_EQ(e.src, (IPv4{0xC0, 0xA8, 0x01, 0x00}));
    EXPECT_EQ(e.srcMask, c.expectedMask) << int(c.mode);
  }
}

TEST_F(RuleForm, MaskChecksAskForNonIncreasingOctets) {
  struct Case {
    Octets mask;
    bool passes;
  } cases[] = {{{"255", "255", "255", "0"}, true},  {{"255", "3", "0", "0"}, true},
               {{"255", "0", "255", "0"}, false}, {{"128", "255", "0", "0"}, false},
               {{"256", "0", "0", "0"}, false},   {{"255", "-1", "0", "0"}, false},
               {{"", "", "", ""}, true},          {{"255", "x", "0", "0"}, true},
               {{"12a", "12", "0", "0"}, true},   {{"0", "0", "0", "1"}, false}};
  for (const Case& c : cases) {
    for (bool destination : {false, true}) {
      // Puts both sides back to single host, so that only the side chosen below has its mask read.
      TypedHosts();
      // The other side's mode never matters.
      (destination ? form.m_dstMode : form.m_srcMode) = addrmode::kNetmask;
      SetOctets(destination ? form.m_dst.mask : form.m_src.mask, c.mask);
      EXPECT_EQ(form.CheckFields(), c.passes) << c.mask[0] << "." << c.mask[1] << "." << c.mask[2]
                                              << "." << c.mask[3] << " dst " << destination;
      // A refusal clears the reset mark, which keeps the typed texts for the next opening; a pass
      // sets it.
      EXPECT_EQ(form.m_bReset, c.passes);
      SetOctets(form.m_src.mask, {"0", "0", "0", "0"});
      SetOctets(form.m_dst.mask, {"0", "0", "0", "0"});
    }
  }
  // Each refusal names the netmask of its side.
  for (const std::string& text : messages.Texts())
    EXPECT_NE(text.find(" netmask: "), std::string::npos) << text;
}

// Octets are read leniently but checked strictly. A leading blank or plus sign is accepted,
// reading stops at the first character that is no digit, and an empty field is 0; values outside 0
// to 255 are refused.
TEST_F(RuleForm, AddressOctetsReadAsNumbers) {
  struct Case {
    Octets address;
    bool passes;
    IPv4 stored;
  } cases[] = {{{"10", "0", "0", "1"}, true, {10, 0, 0, 1}},
               {{"", " 7", "12a", "+3"}, true, {0, 7, 12, 3}},
               {{"256", "0", "0", "0"}, false, {}},
               {{"0", "0", "0", "-1"}, false, {}}};
  for (const Case& c : cases) {
    TypedHosts();
    SetOctets(form.m_dst.address, c.address);
    ASSERT_EQ(form.CheckFields(), c.passes) << c.address[0];
    // After a refusal there is nothing to store, so the expected address in those rows is not
    // used.
    if (c.passes) {
      EXPECT_EQ(Store().dst, c.stored);
    }
  }
}

TEST_F(RuleForm, HostNamesAreNeededAndResolvedSourceFirst) {
  // Two addresses for one name: the rule takes the first, 10.1.2.3.
  resolver.hosts["gw.example"] = {"gw.example", {{10, 1, 2, 3}, {10, 9, 9, 9}}};
  form.m_srcMode = addrmode::kHostName;
  form.m_dstMode = addrmode::kSingleHost;
  EXPECT_FALSE(form.CheckFields());  // empty name
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Source host name: please enter a host name."});
  messages.Clear();

  form.m_src.hostName.SetText("gw.example");
  ASSERT_TRUE(form.CheckFields());
  const RuleEntry e = Store();
  EXPECT_EQ(e.src, (IPv4{10, 1, 2, 3}));
  // A host name stands for one machine, so its mask is all ones.
  EXPECT_EQ(e.srcMask, (IPv4{255, 255, 255, 255}));

  // A source that fails stops before the destination is looked up.
  form.m_dstMode = addrmode::kHostName;
  form.m_src.hostName.SetText("nosuch.example");
  form.m_dst.hostName.SetText("gw.example");
  // Passes although the name does not resolve: the checks ask only that a name was entered, and
  // the lookup waits for StoreToEntry.
  ASSERT_TRUE(form.CheckFields());
  // Drops the names asked so far, so the list below shows only the failing store.
  resolver.askedNames.clear();
  RuleEntry failed;
  EXPECT_FALSE(form.StoreToEntry(failed));
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Source host name: 'nosuch.example' does not resolve."});
  EXPECT_EQ(messages.Messages().back().style, MsgStyle::Ok);
  EXPECT_EQ(resolver.askedNames, std::vector<std::string>{"nosuch.example"});
  // The source is resolved before anything is written, so the entry is still empty.
  EXPECT_EQ(failed, RuleEntry{});

  // A destination that fails leaves the source half written, nothing else.
  form.m_src.hostName.SetText("gw.example");
  form.m_dst.hostName.SetText("nosuch.example");
  RuleEntry half;
  // A marker value: it has to survive, because the flags are written only after both sides have
  // their addresses.
  half.flags = 0x1234;
  EXPECT_FALSE(form.StoreToEntry(half));
  EXPECT_EQ(half.src, (IPv4{10, 1, 2, 3}));
  EXPECT_EQ(half.srcMask, (IPv4{255, 255, 255, 255}));
  EXPECT_EQ(half.dst, (IPv4{}));
  EXPECT_EQ(half.flags, 0x1234);
  // One message for each failed store since the recorder was cleared.
  EXPECT_EQ(messages.Messages().size(), 2u);
}

// Ports are packed without gaps, the source's first. With "ftp" and "www" they are 21 and 80; with
// "All" as source, 80 moves up to index 0. The texts "All", "0" and an empty one all give no port.
TEST_F(RuleForm, ServicesGivePortsInOrder) {
  struct Case {
    const char *proto, *src, *dst;
    uint16_t srcCount, dstCount;
    std::array<uint16_t, 2> ports;
  } cases[] = {
      {"TCP", "ftp", "All", 1, 0, {21, 0}},   {"TCP", "ftp", "www", 1, 1, {21, 80}},
      {"TCP", "All", "www", 0, 1, {80, 0}},   {"tcp", "8080", "", 1, 0, {8080, 0}},
      {"TCP", "0", "All", 0, 0, {0, 0}},      {"UDP", "domain", "ntp", 1, 1, {53, 123}},
      {"UDP", "All", "65535", 0, 1, {65535, 0}},
  };
  for (const Case& c : cases) {
    TypedHosts();
    form.m_protocol.SetText(c.proto);
    form.m_src.service.SetText(c.src);
    form.m_dst.service.SetText(c.dst);
    ASSERT_TRUE(form.CheckFields()) << c.src;
    const RuleEntry e = Store();
    EXPECT_EQ(e.srcPortCount, c.srcCount) << c.src << " " << c.dst;
    EXPECT_EQ(e.dstPortCount, c.dstCount) << c.src << " " << c.dst;
    EXPECT_EQ(e.ports[0], c.ports[0]);
    EXPECT_EQ(e.ports[1], c.ports[1]);
    for (size_t i = 2; i < RuleEntry::kMaxPorts; ++i) EXPECT_EQ(e.ports[i], 0);
  }
}

// A port outside 16 bits, or a name that is no service of the protocol,
// fails the checks with the field and the reason; the text stays.
TEST_F(RuleForm, PortsOutsideSixteenBitsFailTheChecks) {
  const struct {
    const char* text;
    std::string why;
  } cases[] = {
      {"65536", "'65536' is no port from 0 to 65535"},
      {"-1", "'-1' is no port from 0 to 65535"},
      {"99999999999", "'99999999999' is no port from 0 to 65535"},
      {"70000", "'70000' is no port from 0 to 65535"},
      {"nosuch", "'nosuch' is no TCP service"},
  };
  for (const auto& c : cases) {
    for (bool destination : {false, true}) {
      messages.Clear();
      TypedHosts();
      form.m_protocol.SetText("TCP");
      // The other side gets a valid service, so the single expected message can only come from the
      // side under test.
      form.m_src.service.SetText(destination ? "ftp" : c.text);
      form.m_dst.service.SetText(destination ? c.text : "www");
      EXPECT_FALSE(form.CheckFields()) << c.text;
      EXPECT_FALSE(form.m_bReset);
      EXPECT_EQ((destination ? form.m_dst : form.m_src).service.GetText(), c.text);
      EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                      std::string(destination ? "Destination" : "Source") +
                                      " port: " + c.why + "."});
    }
  }
}

// Action and protocol are matched without regard to case and combined: "CONVERT" with "udp" is
// 0x0204 | 2 = 0x0206. Text that matches nothing counts as 0, as "accept " with its trailing blank
// and "tcp/ip" show.
TEST_F(RuleForm, FlagsAreActionOrProtocolAndTheRestIsANewRule) {
  struct Case {
    const char *action, *proto;
    uint16_t flags;
  } cases[] = {{"accept", "TCP", 0x0005}, {"CONVERT", "udp", 0x0206}, {"reject", "ICMP", 0x0103},
               {"block", "All protocols", 0x0000}, {"", "TCP", 0x0001}, {"accept ", "tcp/ip", 0}};
  for (const Case& c : cases) {
    TypedHosts();
    form.m_action.SetText(c.action);
    form.m_protocol.SetText(c.proto);
    ASSERT_TRUE(form.CheckFields());
    RuleEntry e;
    // Every field the form does not show gets a value unlike a new rule's, to prove that storing
    // overwrites it.
    e.next = 7;
    e.via = 8;
    e.viaDevice = 9;
    e.packetCount = 10;
    e.byteCount = 11;
    e.tosAnd = 1;
    e.tosXor = 2;
    e.padding = 3;
    e.tail = {1, 2, 3, 4, 5, 6};
    e.ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(form.StoreToEntry(e));
    EXPECT_EQ(e.flags, c.flags) << c.action;
    RuleEntry expected = RuleEntry::NewRule();
    // Addresses, masks and flags are copied over, so the comparison is about the remaining fields,
    // which must be those of a new rule.
    expected.src = e.src;
    expected.dst = e.dst;
    expected.srcMask = e.srcMask;
    expected.dstMask = e.dstMask;
    expected.flags = e.flags;
    EXPECT_EQ(e, expected);
  }
}

TEST_F(RuleForm, LoadFromEntrySetsEveryValue) {
  RuleEntry e = ConvertTcpRule();
  // With two source ports the destination's port is at index 2, which holds 25.
  e.srcPortCount = 2;
  e.ports = {1024, 2048, 25};
  form.LoadFromEntry(e);
  const std::pair<const std::array<CMyEdit, 4>*, Octets> octets[] = {
      {&form.m_src.address, {"192", "168", "1", "0"}},
      {&form.m_src.mask, {"255", "255", "255", "0"}},
      {&form.m_dst.address, {"10", "0", "0", "1"}},
      {&form.m_dst.mask, {"255", "255", "255", "255"}}};
  for (const auto& [fields, texts] : octets)
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*fields)[i].GetText(), texts[i]);
  EXPECT_EQ(form.m_srcMode, addrmode::kNetmask);
  EXPECT_EQ(form.m_dstMode, addrmode::kNetmask);
  EXPECT_EQ(form.m_action.GetText(), "convert");
  EXPECT_EQ(form.m_protocol.GetText(), "tcp");
  EXPECT_EQ(form.m_src.service.GetText(), "1024");  // first port, no name
  EXPECT_EQ(form.m_dst.service.GetText(), "smtp");  // entry 3
  // Loaded values must not be wiped when the dialog opens, so loading clears the reset mark.
  EXPECT_FALSE(form.m_bReset);

  // Flags of 0 mean block and no protocol, and a side without ports shows "All".
  e.flags = 0;
  e.srcPortCount = 0;
  e.dstPortCount = 0;
  form.LoadFromEntry(e);
  EXPECT_EQ(form.m_protocol.GetText(), "All protocols");
  EXPECT_EQ(form.m_action.GetText(), "block");
  EXPECT_EQ(form.m_src.service.GetText(), "All");
  EXPECT_EQ(form.m_dst.service.GetText(), "All");
}

TEST_F(RuleForm, UnchangedLoadedRuleStoresTheSameEntry) {
  RuleEntry e = ConvertTcpRule();
  e.packetCount = 99;
  form.LoadFromEntry(e);
  ASSERT_TRUE(form.CheckFields());
  RuleEntry expected = e;
  // The counter starts again at 0; everything else comes back unchanged.
  expected.packetCount = 0;
  EXPECT_EQ(Store(), expected);
}

// The form shows one port for each side, but this rule has two and three. As long as protocol and
// service texts are as loaded, storing takes the counts, ports and range flags from the loaded
// rule and not from the texts.
TEST_F(RuleForm, RangesAndSeveralPortsSurviveAChangeOfActionAndAddress) {
  RuleEntry e = ConvertTcpRule();
  e.flags = 0x0004 | 1 | ruleflag::kSrcRange | ruleflag::kDstRange;
  e.srcPortCount = 2;
  e.dstPortCount = 3;
  e.ports = {1000, 2000, 21, 25, 80};
  form.LoadFromEntry(e);
  form.m_action.SetText("reject");
  form.m_dst.address[3].SetText("2");
  ASSERT_TRUE(form.CheckFields());
  const RuleEntry stored = Store();
  EXPECT_EQ(stored.flags, 0x0100 | 1 | ruleflag::kSrcRange | ruleflag::kDstRange);
  EXPECT_EQ(stored.srcPortCount, 2);
  EXPECT_EQ(stored.dstPortCount, 3);
  EXPECT_EQ(stored.ports, e.ports);
  EXPECT_EQ(stored.dst, (IPv4{10, 0, 0, 2}));
}

// Each side is judged by itself: the one whose service text changed is built from the text, the
// other keeps its loaded ports and its range flag.
TEST_F(RuleForm, OnlyTheSideWhoseServiceChangedIsRebuilt) {
  RuleEntry e = ConvertTcpRule();
  e.flags = 0x0004 | 1 | ruleflag::kSrcRange;
  e.srcPortCount = 2;
  e.dstPortCount = 1;
  e.ports = {1000, 2000, 25};
  form.LoadFromEntry(e);
  form.m_dst.service.SetText("www");
  ASSERT_TRUE(form.CheckFields());
  RuleEntry stored = Store();
  EXPECT_EQ(stored.flags, 0x0004 | 1 | ruleflag::kSrcRange);
  EXPECT_EQ(stored.srcPortCount, 2);
  EXPECT_EQ(stored.dstPortCount, 1);
  // The source pair stays in front, and 80 takes the place of 25 behind it.
  EXPECT_EQ(stored.ports, (std::array<uint16_t, 10>{1000, 2000, 80}));

  // The source side rebuilt, the destination's range kept behind it.
  e.flags = 0x0004 | 1 | ruleflag::kDstRange;
  e.srcPortCount = 1;
  e.dstPortCount = 2;
  e.ports = {21, 3000, 4000};
  form.LoadFromEntry(e);
  form.m_src.service.SetText("All");
  ASSERT_TRUE(form.CheckFields());
  stored = Store();
  EXPECT_EQ(stored.flags, 0x0004 | 1 | ruleflag::kDstRange);
  EXPECT_EQ(stored.srcPortCount, 0);
  EXPECT_EQ(stored.dstPortCount, 2);
  // Without a source port the kept range moves from indexes 1 and 2 to 0 and 1.
  EXPECT_EQ(stored.ports, (std::array<uint16_t, 10>{3000, 4000}));
}

// A new protocol ends the keeping of loaded ports on both sides, even where the service text is
// the same. The source is built from its text "ftp", giving the single port 21; the second port 30
// and the range flag are gone.
TEST_F(RuleForm, AChangedProtocolRebuildsBothSides) {
  RuleEntry e = ConvertTcpRule();
  e.flags = 0x0004 | 1 | ruleflag::kSrcRange;
  e.srcPortCount = 2;
  e.dstPortCount = 0;
  e.ports = {21, 30};
  form.LoadFromEntry(e);  // source "ftp"
  form.m_protocol.SetText("UDP");
  ASSERT_TRUE(form.CheckFields());
  const RuleEntry stored = Store();
  EXPECT_EQ(stored.flags, 0x0004 | 2);
  EXPECT_EQ(stored.srcPortCount, 1);
  EXPECT_EQ(stored.ports[0], 21);
  EXPECT_EQ(stored.ports[1], 0);
}

// An entry holds ten ports, and the source alone fills them. Adding "www" would make eleven, so
// the source's loaded ports are given up too, and it is built from its text "ftp" as port 21.
TEST_F(RuleForm, KeptPortsWithoutRoomForTheNewOneAreRebuilt) {
  RuleEntry e = ConvertTcpRule();
  e.flags = 1;
  e.srcPortCount = 10;
  e.dstPortCount = 0;
  e.ports = {21, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  form.LoadFromEntry(e);
  form.m_dst.service.SetText("www");
  ASSERT_TRUE(form.CheckFields());
  const RuleEntry stored = Store();
  EXPECT_EQ(stored.srcPortCount, 1);
  EXPECT_EQ(stored.dstPortCount, 1);
  EXPECT_EQ(stored.ports, (std::array<uint16_t, 10>{21, 80}));
}

// Forgetting the loaded ports leaves the texts alone, so the same form now stores only what it
// shows: "ftp" and "www" give 21 and 80, and port 22 is dropped.
TEST_F(RuleForm, ANewRuleForgetsTheLoadedPorts) {
  RuleEntry e = ConvertTcpRule();
  e.srcPortCount = 2;
  e.ports = {21, 22, 80};
  form.LoadFromEntry(e);
  form.ForgetLoadedPorts();
  ASSERT_TRUE(form.CheckFields());
  const RuleEntry stored = Store();
  EXPECT_EQ(stored.srcPortCount, 1);
  EXPECT_EQ(stored.ports[0], 21);
  EXPECT_EQ(stored.ports[1], 80);
}

TEST_F(RuleForm, BuildRuleFromFormGoesThroughTheChecks) {
  resolver.hosts["gw.example"] = {"gw.example", {{10, 1, 2, 3}}};
  RuleFormValues v;
  v.protocol = "tcp";
  v.action = "accept";
  v.srcService = "All";
  v.dstService = "www";
  v.srcMode = addrmode::kClassC;
  v.srcAddress = {"192", "168", "1", "0"};
  v.dstMode = addrmode::kHostName;
  v.dstHost = "gw.example";
  RuleEntry e;
  ASSERT_TRUE(BuildRuleFromForm(v, e, srcTable, dstTable));
  EXPECT_EQ(e.src, (IPv4{192, 168, 1, 0}));
  EXPECT_EQ(e.srcMask, (IPv4{255, 255, 255, 0}));
  EXPECT_EQ(e.dst, (IPv4{10, 1, 2, 3}));
  EXPECT_EQ(e.flags, 0x0005);
  EXPECT_EQ(e.srcPortCount, 0);
  EXPECT_EQ(e.dstPortCount, 1);
  EXPECT_EQ(e.ports[0], 80);
  EXPECT_EQ(e.tosAnd, 0xFF);

  v.dstService = "65536";
  RuleEntry untouched;
  // Refused as in the form, with the caller's entry left alone.
  EXPECT_FALSE(BuildRuleFromForm(v, untouched, srcTable, dstTable));
  EXPECT_EQ(untouched, RuleEntry{});
  v.dstService = "www";
  v.srcMode = addrmode::kNetmask;
  // Refused because 255 follows 0; the destination is valid again, so the mask alone is at fault.
  v.srcMask = {"0", "255", "0", "0"};
  EXPECT_FALSE(BuildRuleFromForm(v, untouched, srcTable, dstTable));
  // Unlike the form's own checks, this function reports failure only through its result and shows
  // no message.
  EXPECT_TRUE(messages.Messages().empty());
  // The tables do not keep the gone form's choosers; this form still works.
  EXPECT_EQ(srcTable.Chooser(), nullptr);
  TypedHosts();
  form.m_protocol.SetText("tcp");
  form.m_src.service.SetText("ftp");
  ASSERT_TRUE(form.CheckFields());
  // Shows that the shared tables still turn "ftp" into 21 for the fixture's form after being lent
  // to other forms.
  EXPECT_EQ(Store().ports[0], 21);
}
}  // namespace
