// The protocol session driven directly, request by request, without a socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "RawClient.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "server/backend/MemoryBackend.h"
#include "server/PrivilegedService.h"
#include "server/Session.h"

using namespace corvaned;

namespace {
// A memory backend whose commits can be made to fail, as a kernel's might.
class FlakyBackend : public MemoryBackend {
 public:
  FlakyBackend() : MemoryBackend({}, {}) {}
  // Fails before the base class sees the operations, so a refused commit leaves the stored state
  // as it was.
  BackendResult CommitOps(const std::vector<FirewallOp>& ops) override {
    if (failCommits) return BackendResult::Fail(BackendStatus::kSystemError, "netlink said no");
    return MemoryBackend::CommitOps(ops);
  }
  bool failCommits = false;
};

// One move in a session and what must come of it. The expected wait is not compared when the step
// closes the session, so such rows may leave it at a default.
struct Step {
  const char* name;
  Incoming request;
  std::vector<uint8_t> replies;  // the codes, in order
  Session::Wait waiting = Session::Wait::kRequest;
  bool closes = false;
  bool start = false;  // Start() instead of a request
};

// The fields come in the decoder's order: kind, arg, value, flag. A delete therefore passes its
// position last, as the flag.
Incoming Req(uint8_t k, uint8_t arg = 0, uint16_t value = 0, uint8_t flag = 0,
             std::vector<uint8_t> payload = {}) {
  return Incoming{k, arg, value, flag, std::move(payload)};
}

Incoming Login(const std::string& user, const std::string& password) {
  const std::string text = LoginText(user, password);
  // Flag 1 announces the payload, as it does for an added rule.
  return Req(kind::kLogin, 0, 0, 1, {text.begin(), text.end()});
}

Incoming AddRule(uint8_t chain, uint8_t seed) {
  const auto wire = SampleRule(seed);
  return Req(kind::kAddRule, chain, 0, 1, {wire.begin(), wire.end()});
}

// Walks the output from packet to packet by the length byte at offset 4. Two replies of 11 bytes
// are found at 0 and 11; a rest shorter than the minimum ends the walk.
std::vector<uint8_t> Codes(const std::string& bytes) {
  std::vector<uint8_t> codes;
  for (size_t at = 0; at + packet::kMinimum <= bytes.size();) {
    codes.push_back(static_cast<uint8_t>(bytes[at]));
    at += static_cast<uint8_t>(bytes[at + 4]);
  }
  return codes;
}

class SessionMachine : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the users file is written after the service was
  // given its path.
  SessionMachine() {
    std::filesystem::create_directories(dir);
    // The stream is a temporary and is destroyed at the end of the statement, which writes out and
    // closes the file before a test begins.
    std::ofstream(options.usersPath) << "admin:" << LoginHash("admin", "secret") << "\n";
  }
  static DaemonOptions OptionsIn(const std::filesystem::path& dir) {
    DaemonOptions o;
    o.usersPath = (dir / "users").string();
    return o;
  }
  ~SessionMachine() override { std::filesystem::remove_all(dir); }

  // Plays the steps in order on one session. Each gets a fresh output, so the codes compared are
  // those of that step alone. May be called again to carry on with the same session.
  void Run(Session& s, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SessionOutput out;
      if (step.start) s.Start(out);
      else s.Receive(step.request, out);
      EXPECT_EQ(Codes(out.bytes), step.replies) << step.name;
      EXPECT_EQ(out.close, step.closes) << step.name;
      if (!step.closes) {
        EXPECT_EQ(s.Waiting(), step.waiting) << step.name;
      }
    }
  }

  // The process id keeps test programs running side by side apart. Within one program the tests
  // take turns, and the destructor removes the directory after each.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("session-test-" + std::to_string(getpid()));
  // The members are built in the order they are declared, and these use earlier ones: options
  // needs dir, part needs backend and options, context needs options, part and budget. Keep the
  // order.
  DaemonOptions options = OptionsIn(dir);
  FlakyBackend backend;
  // The window of an hour outlasts a test, so counted logins do not expire while it runs.
  LoginBudget budget{{.perAddress = 2, .perNetwork = 10, .window = std::chrono::hours(1)}};
  PrivilegedService part{backend, {options.usersPath, options.statePath, "gw"}};
  DaemonContext context{options, part, budget};
};

// The last field makes Run call Start, so the empty request is not used. Afterwards the session
// waits for a login.
const Step kGreeting{"greeting", {}, {code::kWelcome}, Session::Wait::kLogin, false, true};
const Step kLoggedIn{"login", Login("admin", "secret"), {code::kLoggedIn}};
}  // namespace

TEST_F(SessionMachine, EachExchangeStepByStep) {
  // 0x7F000001 is 127.0.0.1. The steps share one session, so each depends on the last: deleting
  // position 2 is refused because the chain holds a single rule.
  Session s(context, 0x7F000001);
  Run(s, {
             kGreeting,
             kLoggedIn,
             {"add", AddRule(chain::kInput, 1), {code::kChanged}, Session::Wait::kChangeAck},
             {"add acknowledged", Req(kind::kAck), {code::kDone}},
             {"delete missing", Req(kind::kDeleteRule, chain::kInput, 0, 2), {code::kRefused}},
             {"list", Req(kind::kListChain, chain::kInput), {code::kEntry}, Session::Wait::kAck},
             {"list acknowledged", Req(kind::kAck), {code::kDone}},
             {"list empty", Req(kind::kListChain, chain::kOutput), {code::kEntry}, Session::Wait::kAck},
             {"empty acknowledged", Req(kind::kAckEmpty), {code::kDone}},
             {"masquerading, none", Req(kind::kListMasq), {code::kDone}},
             {"policy", Req(kind::kSetPolicy, chain::kForward, action::kBlock), {code::kDone}},
             {"delete", Req(kind::kDeleteRule, chain::kInput, 0, 1), {code::kChanged}, Session::Wait::kChangeAck},
             {"delete acknowledged", Req(kind::kAck), {code::kDone}},
             {"end", Req(kind::kEnd), {code::kDone}, Session::Wait::kRequest, true},
         });
  FirewallState live;
  // Looks at the backend itself, so the changes are shown to have arrived there and not just to
  // have been answered.
  ASSERT_TRUE(backend.Snapshot(live).ok());
  EXPECT_EQ(live[chain::kForward].policy, action::kBlock);
  EXPECT_TRUE(live[chain::kInput].rules.empty());
}

// Both faults end the connection without a reply, unlike a refusal, which is sent before closing.
TEST_F(SessionMachine, AWrongAcknowledgementOrARequestBeforeLoginEndsTheConnection) {
  Session listing(context, 0x7F000001);
  Run(listing, {kGreeting, kLoggedIn,
                {"list empty", Req(kind::kListChain, chain::kOutput), {code::kEntry}, Session::Wait::kAck},
                {"kind 8 where 9 belongs", Req(kind::kAck), {}, Session::Wait::kRequest, true}});
  Session early(context, 0x7F000001);
  Run(early, {kGreeting, {"list first", Req(kind::kListChain, chain::kInput), {}, {}, true}});
}

TEST_F(SessionMachine, ACommitTheFirewallRefusesIsRefusedLeavesTheFirewallAndEndsTheSession) {
  Session s(context, 0x7F000001);
  Run(s, {kGreeting, kLoggedIn, {"one rule", AddRule(chain::kInput, 1), {code::kChanged}, Session::Wait::kChangeAck},
          {"acknowledged", Req(kind::kAck), {code::kDone}}});
  // Taken while commits still work, with one input rule in place, as the measure for the state
  // after the failures.
  FirewallState before;
  ASSERT_TRUE(backend.Snapshot(before).ok());
  backend.failCommits = true;
  // After BeginChain the new rule is staged and acknowledged as usual although commits already
  // fail. The failure comes out at the next request, here a listing of another chain, which is
  // refused in its place.
  Run(s, {{"rebuild", Req(kind::kBeginChain, chain::kInput), {code::kDone}},
          {"staged rule", AddRule(chain::kInput, 2), {code::kChanged}, Session::Wait::kChangeAck},
          {"acknowledged", Req(kind::kAck), {code::kDone}},
          {"next request: the commit fails", Req(kind::kListChain, chain::kOutput), {code::kRefused},
           {}, true}});
  // Changes committed alone end their sessions the same way.
  const Step alone[] = {
      {"a rule alone", AddRule(chain::kOutput, 3), {code::kRefused}, {}, true},
      {"a policy alone", Req(kind::kSetPolicy, chain::kOutput, action::kBlock), {code::kRefused}, {}, true},
      {"a delete alone", Req(kind::kDeleteRule, chain::kInput, 0, 1), {code::kRefused}, {}, true}};
  for (const Step& step : alone) {
    // A refused commit closes the session, so each change needs one of its own.
    Session other(context, 0x7F000001);
    Run(other, {kGreeting, kLoggedIn, step});
  }
  FirewallState after;
  ASSERT_TRUE(backend.Snapshot(after).ok());
  EXPECT_EQ(after, before);
  // With commits working again a new session is served, so the failure ended the sessions but did
  // not harm the service they share.
  backend.failCommits = false;
  Session next(context, 0x7F000001);
  Run(next, {kGreeting, kLoggedIn,
             {"served again", Req(kind::kSetPolicy, chain::kOutput, action::kBlock), {code::kDone}}});
}

TEST_F(SessionMachine, AThrottledAddressIsRefusedUncheckedEvenWithTheRightPassword) {
  const uint32_t guesser = 0x0A000001, other = 0x0A000101;  // another /24
  // The budget allows two attempts per address, and the two wrong guesses use them up. The third
  // password is right and must be refused all the same.
  for (const char* password : {"guess1", "guess2", "secret"}) {
    Session s(context, guesser);
    Run(s, {kGreeting, {password, Login("admin", password), {code::kRefused}, {}, true}});
  }
  Session s(context, other);
  Run(s, {kGreeting, kLoggedIn});
}

// More flows than a listing may hold: the newest stay (backends list the
// oldest first); a streaming client is told in the closing 0x88's arg, a
// lock-step one gets the same bytes as for any listing.
TEST_F(SessionMachine, AMasqueradingTableLongerThanAListingIsCutToTheNewest) {
  // Three more than fit, so entries 0, 1 and 2 are the ones to be dropped.
  std::vector<MasqEntry> flows(capability::kMaxListing + 3);
  for (size_t i = 0; i < flows.size(); ++i)
    flows[i].src = {10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                    static_cast<uint8_t>(i)};
  // The fixture's backend has no flows, so this test builds its own backend, service and context
  // around the same options and login budget.
  MemoryBackend masq({}, flows);
  PrivilegedService masqPart{masq, {options.usersPath, options.statePath, "gw"}};
  DaemonContext withFlows{options, masqPart, budget};
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "streaming" : "lock-step");
    Session s(withFlows, 0x7F000001);
    Run(s, {kGreeting, kLoggedIn});
    SessionOutput out;
    Incoming list = Req(kind::kListMasq);
    list.reserved = streaming ? capability::kStreamListing : 0;
    std::string bytes;
    // The assignment empties the output inside the call, so what is appended below is the output
    // of this step alone.
    s.Receive(list, out = {});
    bytes += out.bytes;
    // In lock-step an entry is sent only after the one before it was acknowledged. When streaming,
    // the single request above must have brought the whole listing.
    while (!streaming && s.Waiting() == Session::Wait::kAck) {
      s.Receive(Req(kind::kAck), out = {});
      bytes += out.bytes;
    }
    std::vector<Reply> replies;
    for (size_t at = 0; at + packet::kMinimum <= bytes.size();) {
      const size_t n = static_cast<uint8_t>(bytes[at + 4]);
      Reply r;
      ASSERT_TRUE(DecodeReply(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, r));
      replies.push_back(std::move(r));
      at += n;
    }
    // The largest listing and the closing done.
    ASSERT_EQ(replies.size(), capability::kMaxListing + 1);
    // The first entry is the fourth flow, since the three oldest are gone. The last flow must
    // stand just before the closing reply, at size() - 2.
    EXPECT_EQ(MasqEntry::FromWire(replies.front().payload->data()).src, flows[3].src);
    EXPECT_EQ(MasqEntry::FromWire(replies[replies.size() - 2].payload->data()).src,
              flows.back().src);
    EXPECT_EQ(replies.back().code, code::kDone);
    // A lock-step client gets 0 although its listing was cut as well.
    EXPECT_EQ(replies.back().arg, streaming ? capability::kListingCut : 0);
  }
}
