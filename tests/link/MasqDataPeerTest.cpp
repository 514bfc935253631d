// The host firewall state's loads and uploads, against a scripted peer.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "support/FakeHostDocument.h"
#include "support/Loopback.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"

namespace {
using testing_support::LoopbackAddress;
using Bytes = ScriptedPeer::Bytes;
Bytes P(uint8_t code, uint16_t value = 0, uint8_t flag = 0, const Bytes& payload = {}) {
  return ScriptedPeer::Packet(code, 0, value, flag, payload);
}
// Scripts one whole chain listing from the peer's side. Each rule is a 0x84 packet with flag 1
// that the client must acknowledge with 8, and 0x88 ends the list. An empty chain still gets one
// 0x84, with flag 0, because that packet carries the policy; the client answers it with 9 instead
// of 8.
void ListOf(ScriptedPeer& p, uint16_t policy, std::initializer_list<uint8_t> rules) {
  p.Expect(2);
  if (rules.size() == 0) {
    p.Send(P(0x84, policy)).Expect(9).Send(P(0x88));
    return;
  }
  for (uint8_t n : rules) p.Send(P(0x84, policy, 1, RuleImage(n))).Expect(8);
  p.Send(P(0x88));
}
// Acknowledgements are recorded as requests too, so an added rule shows up here as 3 followed by
// 8.
std::vector<uint8_t> Kinds(const ScriptedPeer& p) {
  std::vector<uint8_t> out;
  for (const Bytes& r : p.Requests()) out.push_back(r[0]);
  return out;
}
// The second byte of a request holds the chain for the kinds that work on one chain.
std::vector<uint8_t> Args(const ScriptedPeer& p) {
  std::vector<uint8_t> out;
  for (const Bytes& r : p.Requests()) out.push_back(r[1]);
  return out;
}
// The chains that were listed, in order.
std::vector<uint8_t> ListedChains(const ScriptedPeer& p) {
  std::vector<uint8_t> out;
  for (const Bytes& r : p.Requests())
    if (r[0] == 2) out.push_back(r[1]);
  return out;
}
}  // namespace

TEST(MasqDataAgainstPeer, DownloadOnScreenKeepsTheSelectionAndRedraws) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet();
  ListOf(peer, 0x0100, {1, 2, 3, 4, 5});
  ListOf(peer, 0x0004, {7});
  peer.Start();
  FakeHostDocument doc;
  FakeChooser combo({"accept", "reject", "block"});
  doc.masq.m_pPolicyCombo = &combo;
  // The view shows chain 1 and holds its old list, which is how Download(-1) finds the chain to
  // load and why it must also replace view.current.
  doc.view.chain = 1;
  doc.view.current = doc.masq.GetRuleList(1);
  // Set on the old list, so it has to be carried over to the new one. Five rules arrive, which
  // keeps index 3 within range.
  doc.view.current->m_nSelection = 3;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));

  ASSERT_TRUE(doc.masq.Download(-1));
  CRuleList* input = doc.masq.GetRuleList(1);
  EXPECT_EQ(input->Count(), 5u);
  EXPECT_EQ(input->m_nSelection, 3);
  EXPECT_EQ(doc.view.current, input);
  EXPECT_EQ(doc.view.listBox.rows.size(), 5u);
  EXPECT_EQ(doc.view.listBox.selection, 3);
  // Policy 0x0100 from the listing selects the second entry of the combo.
  EXPECT_EQ(combo.GetSelectedText(), "reject");

  // Another chain: its new list becomes current, the list box is untouched.
  const int resets = doc.view.listBox.resets;
  ASSERT_TRUE(doc.masq.Download(2));
  EXPECT_EQ(doc.view.current, doc.masq.GetRuleList(2));
  EXPECT_EQ(doc.masq.GetRuleList(2)->Count(), 1u);
  EXPECT_EQ(doc.masq.GetRuleList(2)->m_nSelection, 0);
  EXPECT_EQ(doc.view.listBox.resets, resets);
  EXPECT_EQ(doc.view.listBox.rows.size(), 5u);
  EXPECT_EQ(doc.lostCount, 0);
  RecordingMessages messages;
  doc.link.Drop();
  EXPECT_TRUE(peer.Finish().empty());
  EXPECT_EQ(ListedChains(peer), (std::vector<uint8_t>{1, 2}));
}

TEST(MasqDataAgainstPeer, FailedDownloadKeepsTheOldListAndDisconnects) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  // The peer closes after one acknowledged rule, so the load breaks when a policy and a rule have
  // already arrived.
  peer.Greet().Expect(2).Send(P(0x84, 0x0000, 1, RuleImage(1))).Expect(8).Close();
  peer.Start();
  FakeHostDocument doc;
  // Kept to compare pointers: rules are collected in a separate list that replaces this one only
  // on success, so the rule received here must not show up in it.
  CRuleList* before = doc.masq.GetRuleList(0);
  RecordingMessages messages;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  EXPECT_FALSE(doc.masq.Download(0));
  EXPECT_EQ(doc.masq.GetRuleList(0), before);
  EXPECT_EQ(before->Count(), 0u);
  EXPECT_EQ(doc.masq.GetPolicy(0), 0x0000);  // received before the failure
  EXPECT_EQ(doc.lostCount, 1);
  // The broken listing reports first, then the disconnect that follows from it.
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Protocol not followed!",
                                                        "Server gateway has closed connection"}));
  EXPECT_TRUE(peer.Finish().empty());
}

TEST(MasqDataAgainstPeer, DownloadAllGoesForwardOutputInput) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet();
  // Three different policies tie each answer to its chain: 0x0204 belongs to chain 0, 0x0100 to
  // chain 2 and 0x0000 to chain 1. Another download order would put them in the wrong places.
  ListOf(peer, 0x0204, {1});
  ListOf(peer, 0x0100, {});
  ListOf(peer, 0x0000, {2, 3});
  peer.Start();
  FakeHostDocument doc;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.masq.DownloadAll());
  EXPECT_EQ(doc.masq.GetPolicy(0), 0x0204);
  EXPECT_EQ(doc.masq.GetPolicy(2), 0x0100);
  EXPECT_EQ(doc.masq.GetPolicy(1), 0x0000);
  EXPECT_EQ(doc.masq.GetRuleList(1)->Count(), 2u);
  RecordingMessages messages;
  doc.link.Drop();
  EXPECT_TRUE(peer.Finish().empty());
  EXPECT_EQ(ListedChains(peer), (std::vector<uint8_t>{0, 2, 1}));
}

TEST(MasqDataAgainstPeer, UploadOfAnEmptyStateSendsKindsInOrder) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet();
  // One request 11 comes first, then a 6 and a 5 for each chain in the order 0, 2, 1. With no
  // rules held, no request 3 appears between them.
  for (uint8_t k : std::initializer_list<uint8_t>{11, 6, 5, 6, 5, 6, 5}) peer.Expect(k).Send(P(0x88));
  peer.Start();
  FakeHostDocument doc;
  doc.masq.SetPolicy(2, 0x0100);
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.masq.Upload());
  RecordingMessages messages;
  doc.link.Drop();
  EXPECT_TRUE(peer.Finish().empty());
  EXPECT_EQ(Kinds(peer), (std::vector<uint8_t>{11, 6, 5, 6, 5, 6, 5}));
  EXPECT_EQ(Args(peer), (std::vector<uint8_t>{0, 0, 0, 2, 2, 1, 1}));
  // Request 4 is the second 5, the one for chain 2. The value travels high byte first, so 0x0100
  // gives 0x01 and then 0x00.
  EXPECT_EQ(peer.Requests()[4][2], 0x01);  // output's policy, reject
  EXPECT_EQ(peer.Requests()[4][3], 0x00);
}

TEST(MasqDataAgainstPeer, FailedSecondAddStopsTheUploadAndDisconnectsOnce) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Expect(6).Send(P(0x88));
  // The first rule runs through the full exchange of 0x85, 8 and 0x88. The second is refused with
  // 0x89, which ends the script, so a third rule sent by the client would find no step waiting for
  // it.
  peer.Expect(3).Send(P(0x85)).Expect(8).Send(P(0x88));
  peer.Expect(3).Send(P(0x89));
  peer.Start();
  FakeHostDocument doc;
  CRuleList list;
  for (uint8_t n = 1; n <= 3; ++n)
    list.AddEntry(std::make_unique<RuleEntry>(RuleEntry::FromWire(RuleImage(n).data())));
  RecordingMessages messages;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  EXPECT_FALSE(doc.masq.UploadChain(2, list));
  EXPECT_EQ(doc.lostCount, 1);
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Unable to ADD specified rule",
                                                        "Server gateway has closed connection"}));
  EXPECT_TRUE(peer.Finish().empty());
  // The list holds three rules but only two requests of kind 3 went out, and the refused one is
  // not followed by an 8.
  EXPECT_EQ(Kinds(peer), (std::vector<uint8_t>{6, 3, 8, 3}));
  // The rules go out with all 72 bytes as held.
  EXPECT_EQ(Bytes(peer.Requests()[1].begin() + 7, peer.Requests()[1].begin() + 79), RuleImage(1));
}
