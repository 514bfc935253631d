// Probation by itself, with the memory backend and an event loop that never
// runs, so only the calls made here settle a change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "server/PrivilegedService.h"
#include "server/Probation.h"
#include "server/backend/MemoryBackend.h"

using namespace corvaned;

namespace {
class ProbationUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(loop.Open(error)) << error;
    std::ofstream(users) << "admin:" << LoginHash("admin", "pw") << "\n";
    LoginCheck login;
    login.user = "admin";
    login.secret = LoginHash("admin", "pw");
    ASSERT_TRUE(part.CheckLogin(kSession, login).ok());
  }
  void TearDown() override { std::filesystem::remove(users); }
  // Sets the forward policy; the transaction as the session commits it.
  BackendResult Change(uint16_t policy, const void* owner, std::optional<ConfirmToken>* token) {
    FirewallTransaction t = backend.Begin();
    EXPECT_TRUE(t.SetPolicy(ChainId::kForward, policy).ok());
    return probation.Commit(kSession, t, owner, ChangeAuthor{"admin", "10.0.0.5", {}}, token);
  }
  uint16_t ForwardPolicy() {
    ChainState chain;
    backend.ReadChain(ChainId::kForward, chain);
    return chain.policy;
  }

  static constexpr SessionId kSession = 1;
  const std::string users = std::filesystem::temp_directory_path() /
                            ("probation-unit-" + std::to_string(getpid()));
  MemoryBackend backend{FirewallState{}, {}};
  PrivilegedService part{backend, {users, "", "gw"}};
  EventLoop loop;
  Probation probation{part, loop, 0.2};
  const int a = 0, b = 0;  // two sessions
};
}  // namespace

TEST_F(ProbationUnit, OnlyItsTokenKeepsAChangeAndItsVerdictIsRemembered) {
  std::optional<ConfirmToken> token;
  ASSERT_TRUE(Change(action::kBlock, &a, &token).ok());
  ASSERT_TRUE(token);
  // Neither the session's next packet nor a wrong token keeps it.
  probation.Confirm(&a);
  ConfirmToken wrong = *token;
  wrong[0] ^= 1;
  EXPECT_EQ(probation.PresentToken(wrong, "10.0.0.9").outcome, Probation::Outcome::kPending);
  EXPECT_EQ(probation.PresentToken(*token, "10.0.0.9").outcome, Probation::Outcome::kKept);
  // Asked again, over any connection: the same verdict.
  EXPECT_EQ(probation.PresentToken(*token, "10.0.0.9").outcome, Probation::Outcome::kKept);
  EXPECT_EQ(probation.AwaitVerdict(*token).outcome, Probation::Outcome::kKept);
  probation.Stop();
  EXPECT_EQ(ForwardPolicy(), action::kBlock);
}

TEST_F(ProbationUnit, AStopRevertsWhatWaitsForItsTokenAndAnswersWhoeverWaits) {
  std::optional<ConfirmToken> token;
  ASSERT_TRUE(Change(action::kBlock, &a, &token).ok());
  // The session waits for the verdict (nothing else would settle it here).
  auto verdict = std::async(std::launch::async, [&] { return probation.AwaitVerdict(*token); });
  probation.Stop();
  EXPECT_NE(ForwardPolicy(), action::kBlock);
  EXPECT_EQ(verdict.get().outcome, Probation::Outcome::kReverted);
  // Nothing more is committed while the daemon stops.
  EXPECT_EQ(Change(action::kReject, &b, nullptr).message, "the daemon is stopping");
  EXPECT_NE(ForwardPolicy(), action::kReject);
}

TEST_F(ProbationUnit, AnotherSessionsChangeIsRefusedWhenTheWaitRunsOut) {
  std::optional<ConfirmToken> token;
  ASSERT_TRUE(Change(action::kBlock, &a, &token).ok());
  // Nothing settles the first (the loop never runs): the second waits its
  // bounded time and is refused, saying why.
  const BackendResult r = Change(action::kReject, &b, nullptr);
  EXPECT_EQ(r.status, BackendStatus::kBusy);
  EXPECT_EQ(r.message, "another change is being confirmed");
  EXPECT_EQ(ForwardPolicy(), action::kBlock);
  probation.Stop();
}
