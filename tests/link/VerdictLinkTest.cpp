// What the link makes of a daemon's verdicts on a change, against a peer that
// plays the daemon's part: a change refused because another one was being
// confirmed, and one undone when no new connection could confirm it. Both
// leave the connection as it was and are never reported done.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "proto/Capability.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"
#include "support/Loopback.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"

using testing_support::LoopbackAddress;

namespace {
using Bytes = ScriptedPeer::Bytes;

// Greeted as our daemon greets, logged in, and tokens agreed on: half a
// second of probation.
void LoggedInWithTokens(ScriptedPeer& peer) {
  using namespace capability;
  peer.Send(ScriptedPeer::Packet(code::kWelcome, kFeatureAnswerMarker | kFeatureConfirmToken,
                                 kMarkValue, 0, {}, kMarkReserved));
  peer.Expect(kind::kLogin).Send(ScriptedPeer::Packet(code::kLoggedIn));
  peer.Expect(kConfirmByToken).Send(ScriptedPeer::Packet(code::kDone, 0, 5));
}
}  // namespace

TEST(VerdictLink, ARefusalWhileAnotherChangeIsConfirmedSaysSoAndKeepsTheConnection) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  LoggedInWithTokens(peer);
  peer.Expect(kind::kSetPolicy).Send(ScriptedPeer::Packet(code::kRefused, 0, capability::kRefusedBusy));
  peer.Start();
  RecordingMessages messages;
  FakeHostDocument doc;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.link.Login("admin", "secret"));
  EXPECT_TRUE(doc.link.ConfirmsByToken());
  EXPECT_FALSE(doc.link.Transact(MakeRequest(kind::kSetPolicy, chain::kInput, action::kBlock)));
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kRefused);
  EXPECT_EQ(messages.Last(),
            "gateway: another change is being confirmed on the gateway; this change was not "
            "made. Try again once that one is settled");
  EXPECT_TRUE(doc.link.IsOpen());
  doc.link.Drop();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}

TEST(VerdictLink, AChangeNoNewConnectionConfirmedIsReportedUndoneByItsOwnSession) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  LoggedInWithTokens(peer);
  const Bytes token(capability::kTokenSize, 0x5A);
  // The peer serves this one client only: the link's new connection gets no
  // greeting, so it asks the session that made the change.
  peer.Expect(kind::kSetPolicy).Send(ScriptedPeer::Packet(code::kDone, 0, 0, 1, token));
  peer.Expect(capability::kPresentToken)
      .Send(ScriptedPeer::Packet(code::kDone, capability::kVerdictReverted, 15));
  peer.Start();
  RecordingMessages messages;
  FakeHostDocument doc;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.link.Login("admin", "secret"));
  EXPECT_FALSE(doc.link.Transact(MakeRequest(kind::kSetPolicy, chain::kInput, action::kBlock)));
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kReverted);
  EXPECT_EQ(doc.link.LastVerdict().seconds, "1.5");
  EXPECT_EQ(messages.Last(),
            "gateway: the gateway undid the change after 1.5 s: it cut this computer off from "
            "the gateway; the firewall is as it was before");
  EXPECT_TRUE(doc.link.IsOpen());
  doc.link.Drop();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  // The token went back as it came, in the payload's first bytes.
  ASSERT_EQ(peer.Requests().size(), 4u);
  const Bytes& presented = peer.Requests()[3];
  EXPECT_TRUE(std::equal(token.begin(), token.end(), presented.begin() + packet::kHeader));
}

// Towards our daemon the login asks for a marked answer and for tokens at
// once: no exchange of their own follows, and the upload after it is
// written ahead from its first request (the marked login proved the
// extension). The end does not wait for its answer.
TEST(VerdictLink, AMarkedLoginGrantsTokensAndProvesTheExtension) {
  using namespace capability;
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Send(ScriptedPeer::Packet(code::kWelcome, kFeatureAnswerMarker | kFeatureConfirmToken,
                                 kMarkValue, 0, {}, kMarkReserved));
  peer.Expect(kind::kLogin)
      .Send(ScriptedPeer::Packet(code::kLoggedIn, kLoginByToken, 7, 0, {}, kMarkReserved));
  const Bytes token(kTokenSize, 0x5A);
  peer.Expect(kind::kBeginAll).Send(ScriptedPeer::Packet(code::kDone, 0, 0, 0, {}, kMarkReserved));
  peer.Expect(kEndChange)
      .Send(ScriptedPeer::Packet(code::kDone, 0, 0, 1, token, kMarkReserved));
  peer.Expect(kPresentToken).Send(ScriptedPeer::Packet(code::kDone, kVerdictKept, 3));
  peer.Expect(kind::kEnd);
  peer.Start();
  RecordingMessages messages;
  FakeHostDocument doc;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.link.Login("admin", "secret"));
  EXPECT_TRUE(doc.link.ConfirmsByToken());
  EXPECT_TRUE(doc.link.ExtensionProven());
  std::vector<std::unique_ptr<Request>> run;
  run.push_back(MakeRequest(kind::kBeginAll, 0, 0));
  EXPECT_TRUE(doc.link.TransactAll(std::move(run)));
  EXPECT_TRUE(doc.link.Disconnect());
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  const auto& sent = peer.Requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0][5], kLoginMarked | kLoginByToken);  // the login's reserved byte
  EXPECT_TRUE(sent[1][5] & kWrittenAhead);
  EXPECT_TRUE(sent[2][5] & kWrittenAhead);
}
