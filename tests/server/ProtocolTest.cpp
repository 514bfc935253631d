// The daemon's answers to each request, as the client expects them.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
// Holds one daemon and one logged-in client per test. The daemon is declared first, so the client
// is destroyed first and closes its socket while the daemon object still exists.
class Protocol : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros leave the function with a plain return. On failure the
  // daemon's log is printed along with the check.
  void StartOn(std::vector<std::string> masq = {}) {
    daemon = std::make_unique<TestDaemon>();
    daemon->Options().masqLines = std::move(masq);
    ASSERT_TRUE(daemon->Start()) << daemon->Log();
    client = std::make_unique<RawClient>(daemon->Address());
    // Uses up the greeting and the login reply, so the next packet a test reads answers its own
    // request.
    ASSERT_TRUE(client->GreetAndLogin("admin", "secret")) << daemon->Log();
  }
  std::unique_ptr<TestDaemon> daemon;
  std::unique_ptr<RawClient> client;
};

using Rules = std::vector<std::array<uint8_t, 72>>;
}  // namespace

// The entry for an empty chain still carries the chain's policy in its number; flag 0 says that no
// rule comes with it.
TEST_F(Protocol, EmptyChainIsOneEntryWithoutPayloadThenDoneAfterKind9) {
  StartOn();
  ASSERT_TRUE(client->Send(kind::kListChain, chain::kInput));
  Reply r;
  ASSERT_TRUE(client->Read(r));
  EXPECT_EQ(r.code, code::kEntry);
  EXPECT_EQ(r.number, action::kAccept);
  EXPECT_EQ(r.flag, 0);
  // 11 is the length of the shortest packet, so nothing follows the header fields.
  EXPECT_EQ(r.length, 11);
  ASSERT_TRUE(client->Send(kind::kAckEmpty));
  EXPECT_EQ(client->ReadCode(), code::kDone);
}

TEST_F(Protocol, AddedRulesListBackInOrderWithAllTheirBytes) {
  StartOn();
  // AddRule runs the whole exchange, acknowledgement included, so a rule is finished before the
  // next one is sent.
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(client->AddRule(chain::kOutput, SampleRule(i)), code::kDone);
  // Starts at a value that is no policy: ListChain leaves it alone when no entry arrives, and the
  // check below would then fail.
  uint16_t policy = 0xFFFF;
  Rules rules;
  ASSERT_TRUE(client->ListChain(chain::kOutput, policy, rules));
  EXPECT_EQ(policy, action::kAccept);
  ASSERT_EQ(rules.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(rules[i], SampleRule(static_cast<uint8_t>(i + 1)));
  // The other chains are untouched.
  ASSERT_TRUE(client->ListChain(chain::kInput, policy, rules));
  // ListChain clears the vector before it asks, so the three output rules cannot linger here.
  EXPECT_TRUE(rules.empty());
}

// Sends and reads by hand, because AddRule would acknowledge by itself and hide the step between
// the two replies.
TEST_F(Protocol, AddWaitsForTheAcknowledgementBeforeDone) {
  StartOn();
  const auto rule = SampleRule(9);
  ASSERT_TRUE(client->Send(kind::kAddRule, chain::kForward, 0, rule.data(), rule.size()));
  Reply r;
  ASSERT_TRUE(client->Read(r));
  EXPECT_EQ(r.code, code::kChanged);
  EXPECT_EQ(r.length, 11);
  ASSERT_TRUE(client->Send(kind::kAck));
  EXPECT_EQ(client->ReadCode(), code::kDone);
}

// Rules 1, 2 and 3 must become 1 and 3. Counting from zero would remove the third and leave 1 and
// 2.
TEST_F(Protocol, DeleteRemovesThePositionCountedFromOne) {
  StartOn();
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(client->AddRule(chain::kInput, SampleRule(i)), code::kDone);
  EXPECT_EQ(client->DeleteRule(chain::kInput, 2), code::kDone);
  uint16_t policy = 0;
  Rules rules;
  ASSERT_TRUE(client->ListChain(chain::kInput, policy, rules));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], SampleRule(1));
  EXPECT_EQ(rules[1], SampleRule(3));
}

TEST_F(Protocol, DeleteOfAMissingPositionIsRefusedAndTheConnectionServesOn) {
  StartOn();
  ASSERT_EQ(client->AddRule(chain::kInput, SampleRule(1)), code::kDone);
  // With one rule in place, 0 lies before the first position, 2 is one past the last and 255 is
  // the largest the byte can hold. A refusal is final and is not acknowledged, so the next request
  // can follow at once.
  for (const uint8_t position : {uint8_t{0}, uint8_t{2}, uint8_t{255}})
    EXPECT_EQ(client->DeleteRule(chain::kInput, position), code::kRefused) << int{position};
  uint16_t policy = 0;
  Rules rules;
  ASSERT_TRUE(client->ListChain(chain::kInput, policy, rules));
  EXPECT_EQ(rules.size(), 1u);
}

TEST_F(Protocol, EachOfTheFourPoliciesIsKeptAndListed) {
  StartOn();
  // Accept is what an untouched chain lists, so it comes last, where setting it is a real change
  // from convert.
  for (const uint16_t p : {action::kBlock, action::kReject, action::kConvert, action::kAccept}) {
    ASSERT_TRUE(client->Simple(kind::kSetPolicy, chain::kForward, p));
    // Reset in each round, so a policy left over from the round before cannot pass for the listed
    // one.
    uint16_t listed = 0xFFFF;
    Rules rules;
    ASSERT_TRUE(client->ListChain(chain::kForward, listed, rules));
    EXPECT_EQ(listed, p);
  }
}

TEST_F(Protocol, BeginChainEmptiesOnlyThatChain) {
  StartOn();
  ASSERT_EQ(client->AddRule(chain::kInput, SampleRule(1)), code::kDone);
  ASSERT_EQ(client->AddRule(chain::kOutput, SampleRule(2)), code::kDone);
  // Set before the chain is emptied, and different from the accept of a fresh chain, to show that
  // emptying keeps it.
  ASSERT_TRUE(client->Simple(kind::kSetPolicy, chain::kInput, action::kReject));
  ASSERT_TRUE(client->Simple(kind::kBeginChain, chain::kInput));
  uint16_t policy = 0;
  Rules rules;
  ASSERT_TRUE(client->ListChain(chain::kInput, policy, rules));
  EXPECT_TRUE(rules.empty());
  EXPECT_EQ(policy, action::kReject);  // the policy comes with its own request
  ASSERT_TRUE(client->ListChain(chain::kOutput, policy, rules));
  EXPECT_EQ(rules.size(), 1u);
}

TEST_F(Protocol, WholeUploadAsTheClientSendsIt) {
  StartOn();
  // A rule from before the upload. A chain that still held it afterwards would list two rules
  // instead of one.
  ASSERT_EQ(client->AddRule(chain::kInput, SampleRule(7)), code::kDone);
  // Kind 11, then per chain: kind 6, its rules, kind 5.
  ASSERT_TRUE(client->Simple(kind::kBeginAll));
  for (const uint16_t c : chain::kOrder) {
    ASSERT_TRUE(client->Simple(kind::kBeginChain, static_cast<uint8_t>(c)));
    // The seed depends on the chain, so a rule that ended up in the wrong chain shows in the
    // comparison below.
    ASSERT_EQ(client->AddRule(static_cast<uint8_t>(c), SampleRule(static_cast<uint8_t>(c + 20))),
              code::kDone);
    ASSERT_TRUE(client->Simple(kind::kSetPolicy, static_cast<uint8_t>(c), action::kBlock));
  }
  // Lists in a second loop, once the upload is complete, so that beginning a later chain is also
  // shown to leave the earlier ones alone.
  for (const uint16_t c : chain::kOrder) {
    uint16_t policy = 0xFFFF;
    Rules rules;
    ASSERT_TRUE(client->ListChain(static_cast<uint8_t>(c), policy, rules));
    EXPECT_EQ(policy, action::kBlock);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0], SampleRule(static_cast<uint8_t>(c + 20)));
  }
}

// The request is answered with done, yet the rule added before it must still be listed.
TEST_F(Protocol, BeginAllAloneChangesNothing) {
  StartOn();
  ASSERT_EQ(client->AddRule(chain::kForward, SampleRule(3)), code::kDone);
  ASSERT_TRUE(client->Simple(kind::kBeginAll));
  uint16_t policy = 0;
  Rules rules;
  ASSERT_TRUE(client->ListChain(chain::kForward, policy, rules));
  EXPECT_EQ(rules.size(), 1u);
}

TEST_F(Protocol, MasqueradingTableInNetworkOrder) {
  // Four lines give two entries: the comment and the empty line count for nothing. The protocol
  // may be a word or a number.
  StartOn({"udp 10.0.0.5:1025 192.0.2.1:80 3000", "# a comment", "",
                         "6 10.0.0.6:2000 192.0.2.2:443 3001"});
  std::vector<std::array<uint8_t, 16>> entries;
  ASSERT_TRUE(client->ListMasquerading(entries));
  ASSERT_EQ(entries.size(), 2u);
  // High byte first: 0x0401 is port 1025, 0x0050 is 80 and 0x0BB8 is 3000, followed by the two
  // addresses. The word udp comes out as 2 in the second byte.
  const std::array<uint8_t, 16> first = {0x00, 0x02, 0x04, 0x01, 0x00, 0x50, 0x0B, 0xB8,
                                         10,   0,    0,    5,    192,  0,    2,    1};
  EXPECT_EQ(entries[0], first);
  EXPECT_EQ(entries[1][1], 6);
}

TEST_F(Protocol, EmptyMasqueradingTableIsJustDone) {
  StartOn();
  std::vector<std::array<uint8_t, 16>> entries;
  // Done is the first reply here, so the client's loop over entries does not run and no
  // acknowledgement is sent.
  ASSERT_TRUE(client->ListMasquerading(entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(Protocol, EndAnswersDoneAndCloses) {
  StartOn();
  ASSERT_TRUE(client->Send(kind::kEnd));
  Reply r;
  // Has to be read before SeesClose, which throws away whatever bytes still arrive and would hide
  // a missing done.
  ASSERT_TRUE(client->Read(r));
  EXPECT_EQ(r.code, code::kDone);
  EXPECT_TRUE(client->SeesClose());
}

TEST_F(Protocol, FullChainRefusesTheNextRule) {
  StartOn();
  // A chain takes 4096 rules; the one after them is refused. The index is printed to show how far
  // a failing run got.
  for (size_t i = 0; i < 4096; ++i)
    ASSERT_EQ(client->AddRule(chain::kForward, SampleRule(1)), code::kDone) << i;
  EXPECT_EQ(client->AddRule(chain::kForward, SampleRule(2)), code::kRefused);
  // Still served after the refusal.
  EXPECT_EQ(client->DeleteRule(chain::kForward, 1), code::kDone);
}

TEST_F(Protocol, ChangesAreLoggedWithUserAndPeer) {
  StartOn();
  ASSERT_EQ(client->AddRule(chain::kInput, SampleRule(1)), code::kDone);
  ASSERT_TRUE(client->Simple(kind::kSetPolicy, chain::kInput, action::kBlock));
  // Taken after the last change was answered, so the test relies on a change being logged by the
  // time its done reply is out. One copy serves the three searches.
  const std::string log = daemon->Log();
  EXPECT_NE(log.find("admin@127.0.0.1: login accepted"), std::string::npos) << log;
  EXPECT_NE(log.find("admin@127.0.0.1: added a rule to the input chain"), std::string::npos) << log;
  EXPECT_NE(log.find("set the input policy to block"), std::string::npos) << log;
}
