// Chain rebuilds and whole uploads reach the live firewall as one change:
// another client never sees them half done, and a cut connection leaves
// nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "RawClient.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
using Rules = std::vector<std::array<uint8_t, 72>>;

// The policy is read only because the call needs somewhere to put it. A failed listing marks the
// test as failed but does not stop it, and the rules gathered so far are still returned.
Rules InputRules(RawClient& c) {
  uint16_t policy = 0;
  Rules rules;
  EXPECT_TRUE(c.ListChain(chain::kInput, policy, rules));
  return rules;
}

// Two logins on separate connections: the writer stages changes while the reader looks at the live
// firewall. The reader has to be its own connection, because a listing by the writer would itself
// land a chain rebuild.
struct Fixture {
  Fixture() {
    EXPECT_TRUE(daemon.Start()) << daemon.Log();
    writer = std::make_unique<RawClient>(daemon.Address());
    reader = std::make_unique<RawClient>(daemon.Address());
    EXPECT_TRUE(writer->GreetAndLogin("admin", "secret"));
    EXPECT_TRUE(reader->GreetAndLogin("admin", "secret"));
    // Added outside any rebuild or upload, so it is live at once. Every test starts from this one
    // rule in the input chain.
    EXPECT_EQ(writer->AddRule(chain::kInput, SampleRule(1)), code::kDone);
  }
  // Declared before the clients, so it is destroyed after them.
  TestDaemon daemon;
  std::unique_ptr<RawClient> writer, reader;
};
}  // namespace

TEST(Staging, AWholeUploadIsSeenOnlyOnceTheThirdPolicyIsSet) {
  Fixture f;
  ASSERT_TRUE(f.writer->Simple(kind::kBeginAll));
  int step = 0;
  for (const uint16_t c : chain::kOrder) {
    const auto arg = static_cast<uint8_t>(c);
    ASSERT_TRUE(f.writer->Simple(kind::kBeginChain, arg));
    EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(1)}) << "after kind 6, chain " << c;
    // The seed carries the chain number, so a rule that landed in the wrong chain would show in
    // the final comparison.
    ASSERT_EQ(f.writer->AddRule(arg, SampleRule(static_cast<uint8_t>(c + 20))), code::kDone);
    EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(1)}) << "after kind 3, chain " << c;
    ASSERT_TRUE(f.writer->Simple(kind::kSetPolicy, arg, action::kBlock));
    // After the third policy step is 3 and this check is skipped, since the upload is then live
    // and the old rule must be gone.
    if (++step < 3) {
      EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(1)}) << "policy " << c;
    }
  }
  EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(chain::kInput + 20)});
  for (const uint16_t c : chain::kOrder) {
    uint16_t policy = 0;
    Rules rules;
    ASSERT_TRUE(f.reader->ListChain(static_cast<uint8_t>(c), policy, rules));
    EXPECT_EQ(policy, action::kBlock);
    EXPECT_EQ(rules, Rules{SampleRule(static_cast<uint8_t>(c + 20))});
  }
}

TEST(Staging, AChainRebuildLandsAtTheNextRequestThatIsNotPartOfIt) {
  const struct {
    const char* name;
    std::function<bool(RawClient&)> next;
  } cases[] = {
      {"list", [](RawClient& c) { uint16_t p; Rules r; return c.ListChain(chain::kOutput, p, r); }},
      {"policy", [](RawClient& c) { return c.Simple(kind::kSetPolicy, chain::kInput, action::kReject); }},
      {"rule on another chain", [](RawClient& c) { return c.AddRule(chain::kOutput, SampleRule(9)) == code::kDone; }},
      {"rebuild of another chain", [](RawClient& c) { return c.Simple(kind::kBeginChain, chain::kOutput); }},
      {"end", [](RawClient& c) { return c.Send(kind::kEnd) && c.ReadCode() == code::kDone; }},
  };
  // Each case gets a fresh daemon, so neither its rules nor its log lines can satisfy the checks
  // of the next.
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.writer->Simple(kind::kBeginChain, chain::kInput)) << c.name;
    for (const uint8_t seed : {uint8_t{2}, uint8_t{3}})
      ASSERT_EQ(f.writer->AddRule(chain::kInput, SampleRule(seed)), code::kDone) << c.name;
    EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(1)}) << c.name;
    ASSERT_TRUE(c.next(*f.writer)) << c.name;
    // The rebuild replaces the chain: rule 1 is gone, and rules 2 and 3 stand in the order they
    // were sent.
    EXPECT_EQ(InputRules(*f.reader), (Rules{SampleRule(2), SampleRule(3)})) << c.name;
    // One log line for the rebuild, none for its requests.
    const std::string log = f.daemon.Log();
    // The count is of the rebuilt chain, 2 for seeds 2 and 3, without the rule they replaced.
    EXPECT_NE(log.find("admin@127.0.0.1: applied the rebuild of the input chain: 2 rules"),
              std::string::npos) << c.name << log;
    EXPECT_EQ(log.find("emptied the input chain"), std::string::npos) << c.name;
    EXPECT_EQ(log.find("input chain, now 2 rules"), std::string::npos) << c.name;
  }
}

TEST(Staging, AConnectionCutBeforeTheEndLeavesTheFirewallAsItWas) {
  const struct {
    const char* name;
    bool whole;
  } cases[] = {{"chain rebuild", false}, {"whole upload after two chains", true}};
  for (const auto& c : cases) {
    Fixture f;
    if (c.whole) {
      ASSERT_TRUE(f.writer->Simple(kind::kBeginAll));
    }
    // The whole upload stops after two of the three chains, so the third policy that would land it
    // is not sent.
    for (int n = 0; n < (c.whole ? 2 : 1); ++n) {
      const auto arg = static_cast<uint8_t>(c.whole ? chain::kOrder[n] : chain::kInput);
      ASSERT_TRUE(f.writer->Simple(kind::kBeginChain, arg)) << c.name;
      ASSERT_EQ(f.writer->AddRule(arg, SampleRule(5)), code::kDone) << c.name;
      // Only the whole upload sends a policy. In a lone chain rebuild it would be the next request
      // outside the rebuild and would land it.
      if (c.whole) {
        ASSERT_TRUE(f.writer->Simple(kind::kSetPolicy, arg, action::kBlock));
      }
    }
    f.writer.reset();
    // The daemon notices the cut in its own time. Without this wait the checks below could pass
    // before it had dealt with the staged changes.
    ASSERT_TRUE(f.daemon.WaitForLog("staged changes that were never completed")) << f.daemon.Log();
    EXPECT_EQ(InputRules(*f.reader), Rules{SampleRule(1)}) << c.name;
    for (const uint16_t chain : {chain::kForward, chain::kOutput}) {
      uint16_t policy = 0;
      Rules rules;
      ASSERT_TRUE(f.reader->ListChain(static_cast<uint8_t>(chain), policy, rules));
      EXPECT_EQ(policy, action::kAccept) << c.name;
      EXPECT_TRUE(rules.empty()) << c.name;
    }
  }
}
