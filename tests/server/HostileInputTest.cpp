// Bad input ends that one connection with a log line; the daemon serves on.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "RawClient.h"
#include "proto/Checksum.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
// One misbehaving connection: its bytes go out raw, after a login or, with loggedIn false, after
// the greeting alone. The daemon must then close it and log the reason.
struct HostileCase {
  const char* name;
  bool loggedIn;       // sent after a successful login
  std::string bytes;   // what the client sends
  bool halfClose;      // then closes its sending side
  const char* logged;  // part of the daemon's log line
};

std::vector<HostileCase> Cases() {
  std::string badSum = PacketBytes(kind::kListChain, 1, 0, 0, "");
  // The bit is flipped after the packet was built, so its checksum no longer matches.
  badSum[8] = static_cast<char>(badSum[8] ^ 0x01);
  std::string longer = PacketBytes(kind::kListChain, 1, 0, 0, "");
  longer[4] = 20;  // announces bytes that do not belong to it
  // Nine more bytes on top of the minimum of 11 make up the 20 announced, so the packet arrives
  // whole and fails on its length byte instead of waiting for more.
  longer += std::string(9, '\0');
  // A whole rule is 72 bytes; the case below drops the first one to send 71.
  const std::string rule(72, '\x01');
  return {
      {"wrong checksum", true, badSum, false, "bad checksum"},
      {"length byte below 11", true, std::string("\x02\x01\x00\x00\x05\x00\x00", 7), false,
       "bad length byte"},
      {"length byte that does not match the flag", true, longer, false, "bad length byte"},
      {"unknown kind", true, PacketBytes(13, 0, 0, 0, ""), false, "unexpected request kind 13"},
      {"kind zero", true, PacketBytes(0, 0, 0, 0, ""), false, "unexpected request kind 0"},
      {"unsolicited acknowledgement", true, PacketBytes(kind::kAck, 0, 0, 0, ""), false,
       "unexpected request kind 8"},
      {"rule of 71 bytes", true, PacketBytes(kind::kAddRule, 1, 0, 1, rule.substr(1)), false,
       "rule of 71 bytes"},
      {"payload on a listing", true, PacketBytes(kind::kListChain, 1, 0, 1, "xyz"), false,
       "unexpected payload"},
      {"unknown chain", true, PacketBytes(kind::kListChain, 3, 0, 0, ""), false, "unknown chain 3"},
      {"unknown policy", true, PacketBytes(kind::kSetPolicy, 0, 0x0005, 0, ""), false,
       "unknown policy 5"},
      {"packet cut short", true, PacketBytes(kind::kListChain, 1, 0, 0, "").substr(0, 6), true,
       "packet cut short"},
      {"login text without hash", false, PacketBytes(kind::kLogin, 0, 0, 1, "admin\n"), false,
       "malformed login text"},
      {"empty login", false, PacketBytes(kind::kLogin, 0, 0, 0, ""), false, "malformed login text"},
  };
}

// Needs a fresh connection, a login and a complete listing to succeed. A failed ASSERT in here
// leaves just this helper, so the caller goes on with its next case.
void ExpectStillServing(const TestDaemon& d) {
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret")) << d.Log();
  uint16_t policy = 0;
  std::vector<std::array<uint8_t, 72>> rules;
  EXPECT_TRUE(c.ListChain(chain::kInput, policy, rules));
}
}  // namespace

TEST(HostileInput, EachKindOfBadInputEndsOnlyThatConnection) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  for (const HostileCase& hc : Cases()) {
    SCOPED_TRACE(hc.name);
    {
      RawClient c(d.Address());
      // Without a login the greeting is still read, so the daemon has admitted the connection
      // before the bad bytes go out.
      if (hc.loggedIn) ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
      else ASSERT_EQ(c.ReadCode(), code::kWelcome);
      ASSERT_TRUE(c.SendRaw(hc.bytes));
      // Closing just the sending side tells the daemon that the six bytes are all there is, while
      // the client can still read and so notice the daemon's close.
      if (hc.halfClose) shutdown(c.Fd(), SHUT_WR);
      EXPECT_TRUE(c.SeesClose());
    }
    EXPECT_NE(d.Log().find(hc.logged), std::string::npos) << d.Log();
    ExpectStillServing(d);
  }
}

TEST(HostileInput, StalledClientsAreDroppedByTheDeadlines) {
  TestDaemon d;
  // The packet limit is half the idle limit, so a packet begun and left unfinished meets its own
  // deadline at 0.3 seconds, before the idle one at 0.6.
  d.Options().extraArgs = {"--packet-timeout", "0.3", "--idle-timeout", "0.6"};
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    SCOPED_TRACE("trickling packet");
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_TRUE(c.SendRaw(std::string("\x02\x01\x00", 3)));
    EXPECT_TRUE(c.SeesClose());
    EXPECT_NE(d.Log().find("packet not completed in time"), std::string::npos);
  }
  {
    SCOPED_TRACE("listing never acknowledged");
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
    ASSERT_TRUE(c.Send(kind::kListChain, chain::kInput));
    // The listing is lock-step: after this entry the daemon waits for an acknowledgement that is
    // not sent, and has to give up by itself.
    EXPECT_EQ(c.ReadCode(), code::kEntry);
    EXPECT_TRUE(c.SeesClose());
  }
  {
    SCOPED_TRACE("idle before login");
    RawClient c(d.Address());
    ASSERT_EQ(c.ReadCode(), code::kWelcome);
    // No byte was sent, so no packet is under way and the idle limit is the one that applies.
    EXPECT_TRUE(c.SeesClose());
    EXPECT_NE(d.Log().find("client idle too long"), std::string::npos);
  }
  ExpectStillServing(d);
}

TEST(HostileInput, OtherClientsAreServedWhileOneStalls) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient staller(d.Address());
  ASSERT_TRUE(staller.GreetAndLogin("admin", "secret"));
  ASSERT_TRUE(staller.SendRaw(std::string("\x03\x01", 2)));  // and nothing more
  // A refused login, slowed down, does not hold up the others either.
  RawClient guesser(d.Address());
  ASSERT_EQ(guesser.ReadCode(), code::kWelcome);
  const std::string text = LoginText("admin", "guess");
  ASSERT_TRUE(guesser.Send(kind::kLogin, 0, 0, text.data(), text.size()));
  // Runs between the guess and the reading of its reply, so a whole login and listing must get
  // through while one client is stuck inside a packet and another has a refusal coming.
  ExpectStillServing(d);
  EXPECT_EQ(guesser.ReadCode(), code::kRefused);
}
