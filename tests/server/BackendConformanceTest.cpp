// What every firewall backend must do, run against each of them. A backend
// joins with one line in Factories(); a factory that cannot run here (no
// namespace, no privileges) says why and its cases are skipped.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

#include "server/kernel/KernelBackend.h"
#include "server/backend/MemoryBackend.h"
#include "support/OwnNetworkNamespace.h"

using namespace corvaned;

namespace {
// Pairs a backend's name with the way to make one. The tests run once for each factory, and make
// is called in SetUp rather than when the list is built, so a test starts from its own backend and
// is skipped where none can be made.
struct BackendFactory {
  std::string name;
  // A backend with empty chains and accept policies; nullptr with skipReason
  // set when it cannot run on this machine.
  std::function<std::unique_ptr<FirewallBackend>(std::string& skipReason)> make;
};
// Test names and listings show the backend's name, not the object's bytes.
void PrintTo(const BackendFactory& factory, std::ostream* os) { *os << factory.name; }

std::vector<BackendFactory> Factories() {
  return {
      {"memory", [](std::string&) { return std::make_unique<MemoryBackend>(FirewallState{}, std::vector<MasqEntry>{}); }},
      {"kernel",
       [](std::string& why) -> std::unique_ptr<FirewallBackend> {
         // For good: no kernel change can reach the machine's own firewall.
         if (!testing_support::EnterOwnNetworkNamespace(why)) {
           why = "kernel backend not tested: " + why;
           return nullptr;
         }
         std::string error;
         auto backend = KernelBackend::Open(FirewallState{}, {}, error);
         if (!backend) why = "kernel backend not tested: " + error;
         return backend;
       }},
  };
}

RuleEntry Rule(uint8_t seed) {
  RuleEntry r = RuleEntry::NewRule();
  r.src = {10, 0, 0, seed};
  r.srcMask = {255, 255, 255, 255};
  r.flags = action::kAccept | protocol::kTcp;
  r.dstPortCount = 1;
  r.ports[0] = static_cast<uint16_t>(1000 + seed);
  return r;
}

// The stored fields only: a backend with live counters fills those in.
std::vector<RuleEntry> WithoutCounters(std::vector<RuleEntry> rules) {
  for (RuleEntry& r : rules) {
    r.packetCount = 0;
    r.byteCount = 0;
  }
  return rules;
}

// Gives each test its own backend and reads rules back with their counters set to zero, because
// live counts would make otherwise equal rules compare unequal. GTEST_SKIP in SetUp keeps the test
// body from running on a null backend.
class BackendConformance : public ::testing::TestWithParam<BackendFactory> {
 protected:
  void SetUp() override {
    std::string why;
    backend = GetParam().make(why);
    if (!backend) GTEST_SKIP() << GetParam().name << ": " << why;
  }

  FirewallState Live() {
    FirewallState s;
    EXPECT_TRUE(backend->Snapshot(s).ok());
    for (ChainState& c : s) c.rules = WithoutCounters(c.rules);
    return s;
  }

  // Goes through ReadChain rather than Snapshot, so a test can compare the two ways of reading.
  std::vector<RuleEntry> Rules(ChainId chain) {
    ChainState c;
    EXPECT_TRUE(backend->ReadChain(chain, c).ok());
    return WithoutCounters(c.rules);
  }

  // Commits the rules given per chain and confirms them.
  void Load(const std::vector<std::pair<ChainId, std::vector<uint8_t>>>& chains) {
    // Without the Confirm at the end this commit would still be on probation and a later Revert
    // could take it back. A failed ASSERT leaves just this helper, not the test that called it.
    FirewallTransaction t = backend->Begin();
    size_t count = 0;
    for (const auto& [chain, seeds] : chains)
      for (const uint8_t seed : seeds) ASSERT_TRUE(t.AppendRule(chain, Rule(seed), count).ok());
    ASSERT_TRUE(backend->Commit(t).ok());
    ASSERT_TRUE(backend->Confirm().ok());
  }

  std::unique_ptr<FirewallBackend> backend;
};

std::vector<RuleEntry> RulesOf(std::initializer_list<uint8_t> seeds) {
  std::vector<RuleEntry> out;
  for (const uint8_t s : seeds) out.push_back(Rule(s));
  return out;
}
}  // namespace

TEST_P(BackendConformance, StartsEmptyWithAcceptPoliciesAndReadsEachChainAsTheSnapshot) {
  const FirewallState live = Live();
  for (const ChainId c : kAllChains) {
    EXPECT_EQ(At(live, c).policy, action::kAccept);
    EXPECT_TRUE(At(live, c).rules.empty());
  }
  Load({{ChainId::kInput, {1, 2}}, {ChainId::kOutput, {3}}});
  const FirewallState after = Live();
  for (const ChainId c : kAllChains) EXPECT_EQ(Rules(c), At(after, c).rules);
  std::vector<MasqEntry> masq;
  EXPECT_TRUE(backend->Masquerading(masq).ok());
}

TEST_P(BackendConformance, StagedChangesLandTogetherInOrderAtCommit) {
  Load({{ChainId::kForward, {1, 2, 3}}});
  FirewallTransaction t = backend->Begin();
  size_t count = 0;
  // Positions start at 1, and count returns the chain's new length. Forward goes from {1, 2, 3} to
  // {1, 3} here and to {1, 3, 4} with the append below.
  ASSERT_TRUE(t.DeleteRule(ChainId::kForward, 2, count).ok());
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(t.AppendRule(ChainId::kForward, Rule(4), count).ok());
  ASSERT_TRUE(t.ClearChain(ChainId::kInput).ok());
  ASSERT_TRUE(t.AppendRule(ChainId::kInput, Rule(5), count).ok());
  ASSERT_TRUE(t.SetPolicy(ChainId::kInput, action::kBlock).ok());
  ASSERT_TRUE(t.SetPolicy(ChainId::kForward, action::kConvert).ok());
  EXPECT_EQ(t.Ops().size(), 6u);
  // The transaction keeps the state it began from, and the live chains stay as they were until
  // Commit.
  EXPECT_EQ(t.Before(), Live());
  // Nothing is live before the commit.
  EXPECT_EQ(Rules(ChainId::kForward), RulesOf({1, 2, 3}));
  EXPECT_TRUE(Rules(ChainId::kInput).empty());

  ASSERT_TRUE(backend->Commit(t).ok());
  EXPECT_EQ(Live(), t.After());
  EXPECT_EQ(Rules(ChainId::kForward), RulesOf({1, 3, 4}));
  EXPECT_EQ(Rules(ChainId::kInput), RulesOf({5}));
  EXPECT_EQ(Live()[ChainCode(ChainId::kInput)].policy, action::kBlock);
  EXPECT_EQ(Live()[ChainCode(ChainId::kForward)].policy, action::kConvert);
  EXPECT_TRUE(backend->Confirm().ok());
}

TEST_P(BackendConformance, EachOperationIsCheckedWhenMadeAndAFailedOneIsNotRecorded) {
  Load({{ChainId::kOutput, {1, 2}}});
  const struct {
    const char* name;
    std::function<BackendResult(FirewallTransaction&)> op;
    BackendStatus expected;
    // Stays 0 except where a case first clears the chain; that clear succeeds and remains
    // recorded, while the failed delete after it does not.
    size_t opsKept = 0;  // the case's own preparation
  } cases[] = {
      {"delete 0", [](auto& t) { size_t n; return t.DeleteRule(ChainId::kOutput, 0, n); },
       BackendStatus::kNoSuchRule},
      {"delete past the end", [](auto& t) { size_t n; return t.DeleteRule(ChainId::kOutput, 3, n); },
       BackendStatus::kNoSuchRule},
      {"delete in an empty chain", [](auto& t) { size_t n; return t.DeleteRule(ChainId::kInput, 1, n); },
       BackendStatus::kNoSuchRule},
      {"no policy", [](auto& t) { return t.SetPolicy(ChainId::kOutput, 0x77); },
       BackendStatus::kUnsupported},
      {"delete what this transaction cleared",
       [](auto& t) {
         size_t n;
         EXPECT_TRUE(t.ClearChain(ChainId::kOutput).ok());
         return t.DeleteRule(ChainId::kOutput, 1, n);
       },
       BackendStatus::kNoSuchRule, 1},
  };
  for (const auto& c : cases) {
    // A new transaction for each case keeps the cases apart. None is committed, so the output
    // chain still holds its two rules at the end.
    FirewallTransaction t = backend->Begin();
    const BackendResult r = c.op(t);
    EXPECT_EQ(r.status, c.expected) << c.name << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.name;
    EXPECT_EQ(t.Ops().size(), c.opsKept) << c.name;
    // A case that staged a change of its own has an After that differs from Before, so the
    // comparison is left out there.
    if (c.opsKept == 0) {
      EXPECT_EQ(t.After(), t.Before()) << c.name;
    }
  }
  EXPECT_EQ(Rules(ChainId::kOutput), RulesOf({1, 2}));
}

TEST_P(BackendConformance, AFullChainRefusesTheNextRule) {
  FirewallTransaction t = backend->Begin();
  size_t count = 0;
  // The cast may wrap and repeat a seed, which does not matter here as just the number of rules is
  // checked.
  for (size_t i = 0; i < kMaxRules; ++i)
    ASSERT_TRUE(t.AppendRule(ChainId::kForward, Rule(static_cast<uint8_t>(i)), count).ok()) << i;
  EXPECT_EQ(t.AppendRule(ChainId::kForward, Rule(1), count).status, BackendStatus::kChainFull);
  EXPECT_EQ(count, kMaxRules);
  ASSERT_TRUE(backend->Commit(t).ok());
  EXPECT_EQ(Rules(ChainId::kForward).size(), kMaxRules);
  // The limit also holds for a transaction begun on a chain that is already full, not just for
  // rules staged in one go.
  FirewallTransaction more = backend->Begin();
  EXPECT_EQ(more.AppendRule(ChainId::kForward, Rule(1), count).status, BackendStatus::kChainFull);
}

TEST_P(BackendConformance, CommitsReplayOnTheLiveStateSoConcurrentChangesAllLand) {
  // Both transactions start from an empty input chain. Committing b repeats its append on the live
  // chain {1}, which gives {1, 2}; writing back the state b had computed would lose rule 1.
  FirewallTransaction a = backend->Begin();
  FirewallTransaction b = backend->Begin();
  size_t count = 0;
  ASSERT_TRUE(a.AppendRule(ChainId::kInput, Rule(1), count).ok());
  ASSERT_TRUE(b.AppendRule(ChainId::kInput, Rule(2), count).ok());
  ASSERT_TRUE(backend->Commit(a).ok());
  ASSERT_TRUE(backend->Commit(b).ok());
  ASSERT_TRUE(backend->Confirm().ok());
  EXPECT_EQ(Rules(ChainId::kInput), RulesOf({1, 2}));
}

TEST_P(BackendConformance, ACommitThatNoLongerFitsTheLiveStateChangesNothing) {
  Load({{ChainId::kInput, {1, 2}}});
  FirewallTransaction late = backend->Begin();
  size_t count = 0;
  ASSERT_TRUE(late.SetPolicy(ChainId::kForward, action::kReject).ok());
  ASSERT_TRUE(late.AppendRule(ChainId::kOutput, Rule(9), count).ok());
  // The operation that will fail comes last, after two on other chains that would still work, so a
  // backend that applied them one by one would leave a trace.
  ASSERT_TRUE(late.DeleteRule(ChainId::kInput, 2, count).ok());
  // Meanwhile another session empties the chain.
  FirewallTransaction clear = backend->Begin();
  ASSERT_TRUE(clear.ClearChain(ChainId::kInput).ok());
  ASSERT_TRUE(backend->Commit(clear).ok());
  ASSERT_TRUE(backend->Confirm().ok());
  const FirewallState before = Live();

  EXPECT_EQ(backend->Commit(late).status, BackendStatus::kNoSuchRule);
  EXPECT_EQ(Live(), before);
}

TEST_P(BackendConformance, RevertPutsBackTheStateFromBeforeTheLastCommitOnly) {
  Load({{ChainId::kForward, {1}}});
  const FirewallState confirmed = Live();
  FirewallTransaction t = backend->Begin();
  size_t count = 0;
  ASSERT_TRUE(t.ClearChain(ChainId::kForward).ok());
  ASSERT_TRUE(t.AppendRule(ChainId::kForward, Rule(2), count).ok());
  ASSERT_TRUE(t.SetPolicy(ChainId::kOutput, action::kBlock).ok());
  ASSERT_TRUE(backend->Commit(t).ok());
  EXPECT_EQ(Live(), t.After());
  // Revert undoes the commit as a whole: the cleared rule, the new one and the policy of another
  // chain go back together.
  ASSERT_TRUE(backend->Revert().ok());
  EXPECT_EQ(Live(), confirmed);
  // Nothing is on probation any more: a second revert and a confirm change nothing.
  ASSERT_TRUE(backend->Revert().ok());
  ASSERT_TRUE(backend->Confirm().ok());
  EXPECT_EQ(Live(), confirmed);

  // A confirmed commit stays.
  ASSERT_TRUE(backend->Commit(t).ok());
  // Confirm ends the probation, so the Revert after it finds nothing to undo. The same t can be
  // committed again since its operations are replayed, and from the same starting state they give
  // the same result.
  ASSERT_TRUE(backend->Confirm().ok());
  ASSERT_TRUE(backend->Revert().ok());
  EXPECT_EQ(Live(), t.After());
}

TEST_P(BackendConformance, AnEmptyTransactionChangesNothing) {
  Load({{ChainId::kOutput, {4}}});
  const FirewallState before = Live();
  FirewallTransaction t = backend->Begin();
  EXPECT_EQ(t.After(), before);
  // Even with no operations staged, the commit and the confirm must succeed.
  ASSERT_TRUE(backend->Commit(t).ok());
  ASSERT_TRUE(backend->Confirm().ok());
  EXPECT_EQ(Live(), before);
}

// GoogleTest builds the test names from this, so a backend's name has to be unique and made of
// letters and digits.
std::string FactoryName(const ::testing::TestParamInfo<BackendFactory>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendConformance, ::testing::ValuesIn(Factories()),
                         FactoryName);
