// Every link operation against a real corvaned on its own loopback address.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "link/CConnectDlg.h"
#include "link/CIdentityDlg.h"
#include "support/FakeHostDocument.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
// Runs the link's operations over real connections to a daemon that each test starts for itself.
// Connect starts the daemon, opens the link and logs in; the tests then send requests through
// doc.link or whole tables through doc.masq and read the result back by listing. TearDown says
// goodbye if the link is still open and compares all messages shown with expectedMessages, so a
// test that provokes a refusal has to fill in that list, and the others prove that nothing was
// shown.
RuleEntry Rule(uint8_t n) { return RuleEntry::FromWire(RuleImage(n).data()); }

bool AddRule(CFirewallLink& link, uint16_t chain, const RuleEntry& e) {
  uint8_t image[RuleEntry::kWireSize];
  e.ToWire(image);
  return link.Transact(MakeRequest(kind::kAddRule, static_cast<uint8_t>(chain), 0, image, sizeof image));
}

// A document logged in to a fresh daemon.
class DaemonLink : public ::testing::Test {
 protected:
  // Called by the tests and not from a SetUp, because LoginRefused and the dialog test have to
  // open their connection in their own way. The masquerading lines must be in the options before
  // Start.
  void Connect(std::vector<std::string> masqLines = {}) {
    daemon = std::make_unique<TestDaemon>();
    daemon->Options().masqLines = std::move(masqLines);
    ASSERT_TRUE(daemon->Start()) << daemon->Log();
    ASSERT_TRUE(doc.link.Open(HostAt(daemon->Address())));
    ASSERT_TRUE(doc.link.Login(daemon->User(), daemon->Password())) << daemon->Log();
  }
  // Copies the entries, since the list that owns them ends with this call. Listing also stores the
  // chain's policy in doc.masq, which the callers check afterwards.
  std::vector<RuleEntry> List(uint16_t chain) {
    CRuleList list;
    EXPECT_TRUE(doc.link.ListChain(chain, list));
    std::vector<RuleEntry> out;
    for (const auto& e : list) out.push_back(*e);
    return out;
  }
  void TearDown() override {
    if (doc.link.IsOpen()) {
      EXPECT_TRUE(doc.link.Disconnect());
    }
    EXPECT_EQ(messages.Texts(), expectedMessages);
  }

  // Declared before the document and so destroyed after it: messages shown while the link is being
  // taken down still find their recorder.
  RecordingMessages messages;
  std::vector<std::string> expectedMessages;
  std::unique_ptr<TestDaemon> daemon;
  FakeHostDocument doc;
};
}  // namespace

TEST_F(DaemonLink, LoginRefused) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  ASSERT_TRUE(doc.link.Open(HostAt(d.Address())));
  EXPECT_FALSE(doc.link.Login(d.User(), "wrong"));
  // Closes the link before TearDown, which then sends no farewell on a connection that never
  // logged in. The drop itself adds the second message.
  doc.link.Drop();
  expectedMessages = {"Server does not identify you", "Server gateway has closed connection"};
}

TEST_F(DaemonLink, EmptyChainThenAddListDelete) {
  Connect();
  // A policy the daemon does not have, so that 0x0004 afterwards can only have come from the
  // listing.
  doc.masq.SetPolicy(1, 0x0100);
  EXPECT_TRUE(List(1).empty());
  EXPECT_EQ(doc.masq.GetPolicy(1), 0x0004);  // the daemon's chains start accepting

  for (uint8_t n = 1; n <= 3; ++n) ASSERT_TRUE(AddRule(doc.link, 1, Rule(n)));
  std::vector<RuleEntry> rules = List(1);
  ASSERT_EQ(rules.size(), 3u);
  for (uint8_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(rules[n - 1u].src, Rule(n).src);
    EXPECT_EQ(rules[n - 1u].flags, Rule(n).flags);
    EXPECT_EQ(rules[n - 1u].ports[0], Rule(n).ports[0]);
  }
  EXPECT_TRUE(List(0).empty());

  // Rules are numbered from 1 and those behind a deleted one move up: without number 2, index 1
  // holds the former third rule, whose source ends in 3.
  EXPECT_EQ(doc.link.DeleteRule(1, 2), DeleteOutcome::kDeleted);
  rules = List(1);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].src[3], 3);

  // No rule 9: the server refuses.
  EXPECT_EQ(doc.link.DeleteRule(1, 9), DeleteOutcome::kFailed);
  expectedMessages = {"Unable to DELETE rule number 9"};
}

TEST_F(DaemonLink, PolicyBeginChainAndScript) {
  Connect();
  ASSERT_TRUE(AddRule(doc.link, 0, Rule(1)));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kSetPolicy, 0, 0x0204)));
  EXPECT_EQ(List(0).size(), 1u);
  EXPECT_EQ(doc.masq.GetPolicy(0), 0x0204);
  // Beginning a chain empties it but leaves its policy alone.
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginChain, 0, 0)));
  EXPECT_TRUE(List(0).empty());
  EXPECT_EQ(doc.masq.GetPolicy(0), 0x0204);
  EXPECT_TRUE(doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0)));
}

TEST_F(DaemonLink, UploadAndDownloadAll) {
  Connect();
  doc.masq.SetPolicy(0, 0x0204);
  doc.masq.SetPolicy(2, 0x0100);
  doc.masq.SetPolicy(1, 0x0000);
  for (uint8_t n = 1; n <= 2; ++n)
    doc.masq.GetRuleList(2)->AddEntry(std::make_unique<RuleEntry>(Rule(n)));
  doc.masq.GetRuleList(1)->AddEntry(std::make_unique<RuleEntry>(Rule(9)));
  ASSERT_TRUE(doc.masq.Upload());

  // A second document starts with nothing of the first one's tables, so what it holds after the
  // download came from the daemon.
  FakeHostDocument other;
  ASSERT_TRUE(other.link.Open(HostAt(daemon->Address())));
  ASSERT_TRUE(other.link.Login(daemon->User(), daemon->Password()));
  ASSERT_TRUE(other.masq.DownloadAll());
  EXPECT_EQ(other.masq.GetPolicy(0), 0x0204);
  EXPECT_EQ(other.masq.GetPolicy(2), 0x0100);
  EXPECT_EQ(other.masq.GetPolicy(1), 0x0000);
  EXPECT_EQ(other.masq.GetRuleList(0)->Count(), 0u);
  ASSERT_EQ(other.masq.GetRuleList(2)->Count(), 2u);
  EXPECT_EQ(other.masq.GetRuleList(2)->At(1)->src[3], 2);
  ASSERT_EQ(other.masq.GetRuleList(1)->Count(), 1u);
  // TearDown looks after doc only, so this link has to say goodbye here. A polite end does not
  // count as a lost connection.
  EXPECT_TRUE(other.link.Disconnect());
  EXPECT_EQ(other.lostCount, 0);
}

TEST_F(DaemonLink, Masquerading) {
  // The last number of a line is the gateway's port, which the listing shows in the middle: 3000
  // stands between 1025 and 192.0.2.1.
  Connect({"udp 10.0.0.5:1025 192.0.2.1:80 3000", "all 10.0.0.6:1 192.0.2.2:2 61000"});
  FakeListBox box;
  ASSERT_TRUE(doc.link.ListMasquerading(box));
  EXPECT_EQ(box.rows, (std::vector<std::string>{
                          "UDP\t10.0.0.5\t   1025\t    3000\t  192.0.2.1\t     80",
                          "ALL PROTOCOLS\t10.0.0.6\t   1\t    61000\t  192.0.2.2\t     2"}));
}

TEST_F(DaemonLink, EmptyMasqueradingTable) {
  Connect();
  FakeListBox box;
  ASSERT_TRUE(doc.link.ListMasquerading(box));
  EXPECT_TRUE(box.rows.empty());
}

TEST_F(DaemonLink, DialogObjectsConnectAndIdentify) {
  daemon = std::make_unique<TestDaemon>();
  ASSERT_TRUE(daemon->Start()) << daemon->Log();
  FakeResolver resolver;
  resolver.hosts["gw"] = HostAt(daemon->Address(), "gw.test");
  CConnectDlg connect(&doc);
  // With the name already set, Connect does not need a prompt, and none is given.
  connect.m_strHost = "gw";
  ASSERT_TRUE(connect.Connect());
  EXPECT_EQ(connect.m_pHost->officialName, "gw.test");

  struct Prompt : IIdentityPrompt {
    std::string user, password;
    bool AskIdentity(std::string& u, std::string& p) override {
      u = user;
      p = password;
      return true;
    }
  } prompt;
  prompt.user = daemon->User();
  prompt.password = daemon->Password();
  CIdentityDlg identity(&doc);
  identity.SetPrompt(&prompt);
  ASSERT_TRUE(identity.Identify());
  EXPECT_TRUE(identity.m_bLoggedIn);
  // Connecting again while connected ends the first connection politely.
  ASSERT_TRUE(connect.Connect());
  // The new connection is not logged in yet, so the stored identity has to be sent again.
  EXPECT_TRUE(identity.Identify());
}
