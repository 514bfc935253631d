// The extension our daemon offers (uploads written ahead, streamed
// listings) gives what the lock-step protocol gives, and any other server
// still gets exactly the lock-step bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "LinkTestSupport.h"
#include "proto/Capability.h"
#include "proto/Vocabulary.h"
#include "server/StateFile.h"
#include "support/FakeHostDocument.h"
#include "support/Loopback.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"
#include "support/TestDaemon.h"

using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

namespace {
using Bytes = ScriptedPeer::Bytes;

RuleEntry Rule(int n) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
           static_cast<uint8_t>(n)};
  e.srcMask = {255, 255, 255, 255};
  e.flags = static_cast<uint16_t>(action::kAccept | protocol::kTcp);
  e.dstPortCount = 1;
  e.ports[0] = static_cast<uint16_t>(n);
  return e;
}

// The entries are numbered from first upward in list order, so Rules(40, 7) holds Rule(7) to
// Rule(46), and a lost, doubled or reordered entry shows up in a comparison.
std::unique_ptr<CRuleList> Rules(int count, int first = 0) {
  auto list = std::make_unique<CRuleList>();
  for (int i = 0; i < count; ++i) list->AddEntry(std::make_unique<RuleEntry>(Rule(first + i)));
  return list;
}

// What a daemon holds, as the client sees it: policy and entries per chain.
struct Seen {
  // Both arrays are indexed by the chain number itself, not by its place in chain::kOrder, so a
  // chain number has to stay below 3.
  uint16_t policy[3] = {};
  std::vector<RuleEntry> rules[3];
  // Compares policies, list lengths and entries in order. This one comparison decides whether two
  // firewalls are the same.
  bool operator==(const Seen&) const = default;
};

// googletest finds this overload through the namespace of Seen and uses it when a comparison
// fails. It prints the number of rules rather than the rules, which keeps a failure with hundreds
// of entries readable.
void PrintTo(const Seen& s, std::ostream* os) {
  for (uint16_t c : chain::kOrder)
    *os << "chain " << c << ": policy " << s.policy[c] << ", " << s.rules[c].size() << " rules; ";
}

// Copies every entry out of the document, so the snapshot stays as it was when the document is
// later overwritten by a download.
Seen SeenIn(const CMasqData& masq) {
  Seen s;
  for (uint16_t c : chain::kOrder) {
    s.policy[c] = masq.GetPolicy(c);
    for (const auto& e : *masq.GetRuleList(c)) s.rules[c].push_back(*e);
  }
  return s;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A document logged in to a daemon, lock-step or with the extension.
struct Client {
  Client(const TestDaemon& daemon, bool lockStep) {
    // The mode has to be chosen before Open, because the client settles during the greeting
    // whether the connection is extended. The last check of this constructor confirms that the
    // choice took effect.
    doc.link.SpeakLockStep(lockStep);
    // EXPECT is used since the ASSERT macros return from the enclosing function, which does not
    // work in a constructor. A failed step is reported and the test goes on.
    EXPECT_TRUE(doc.link.Open(HostAt(daemon.Address())));
    EXPECT_TRUE(doc.link.Login(daemon.User(), daemon.Password())) << daemon.Log();
    EXPECT_EQ(doc.link.Extended(), !lockStep);
  }
  Seen Download() {
    EXPECT_TRUE(doc.masq.DownloadAll());
    return SeenIn(doc.masq);
  }
  FakeHostDocument doc;
};

// Every daemon of these tests starts with this firewall.
corvaned::FirewallState StartState() {
  // The three policies differ and the chains hold two, one and no rules, so a mix-up between
  // chains, or a chain that an upload should have left alone, cannot pass unnoticed.
  corvaned::FirewallState s;
  s[chain::kForward] = {action::kBlock, {Rule(900), Rule(901)}};
  s[chain::kInput] = {action::kAccept, {Rule(902)}};
  s[chain::kOutput] = {action::kReject, {}};
  return s;
}

std::unique_ptr<TestDaemon> StartDaemon(const std::string& address) {
  auto d = std::make_unique<TestDaemon>(address);
  // The state has to be in the options before Start, so that the daemon comes up already holding
  // this firewall.
  d->Options().stateBytes = corvaned::EncodeState("gateway", StartState());
  EXPECT_TRUE(d->Start()) << d->Log();
  return d;
}

// Waits (bounded) until the daemon has ended a logged-in connection.
bool LoggedInConnectionEnded(const TestDaemon& d) {
  // Up to 500 rounds with a pause of 10 ms give about five seconds. Each round reads the whole log
  // again. The user name and the closing text must be on the same line, so a connection closed
  // without a login does not count.
  for (int i = 0; i < 500; ++i) {
    std::istringstream log(d.Log());
    for (std::string line; std::getline(log, line);)
      if (line.find(d.User() + "@") != std::string::npos &&
          line.find(": connection closed") != std::string::npos)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The same snapshot taken from the daemon's own state type, so that what a client downloaded can
// be compared directly with what a daemon was started with.
Seen SeenIn(const corvaned::FirewallState& state) {
  Seen s;
  for (uint16_t c : chain::kOrder) {
    s.policy[c] = state[c].policy;
    s.rules[c] = state[c].rules;
  }
  return s;
}

struct UploadCase {
  const char* name;
  int rebuilt;                           // the chain rebuilt; -1: the whole firewall
  std::function<void(CMasqData&)> fill;  // what the client holds
};

// Chooses the client call from the row: a negative number sends everything the document holds, any
// other number sends only that chain's list. False means that the upload failed.
bool RunUpload(const UploadCase& row, CMasqData& m) {
  if (row.rebuilt < 0) return m.Upload();
  const auto c = static_cast<uint16_t>(row.rebuilt);
  return m.UploadChain(c, *m.GetRuleList(c));
}

// What the daemon holds after the upload of `sent`.
Seen AfterUpload(const UploadCase& row, const Seen& sent) {
  // After a full upload the daemon holds exactly what was sent, policies included. After a single
  // chain's upload only that chain's rules change: for the row that rebuilds the input chain the
  // result is 40 new rules under the old kAccept policy, with rules 900 and 901 still in the
  // forward chain.
  if (row.rebuilt < 0) return sent;
  Seen s = SeenIn(StartState());
  s.rules[row.rebuilt] = sent.rules[row.rebuilt];
  return s;
}

// The rows without any filling send the lists of a fresh document, which checks that an empty list
// clears the daemon's chain rather than leaving its old rules there.
const std::vector<UploadCase> kUploads = {
    {"whole firewall, a full listing's worth in one chain", -1,
     [](CMasqData& m) {
       m.SetPolicy(chain::kForward, action::kConvert);
       m.SetPolicy(chain::kInput, action::kBlock);
       m.SetPolicy(chain::kOutput, action::kAccept);
       m.SetRuleList(chain::kForward, Rules(3));
       m.SetRuleList(chain::kOutput, Rules(255, 100));
     }},
    {"whole firewall, every chain emptied", -1, [](CMasqData&) {}},
    {"one chain rebuilt", chain::kInput,
     [](CMasqData& m) { m.SetRuleList(chain::kInput, Rules(40, 7)); }},
    {"one chain rebuilt empty", chain::kForward, [](CMasqData&) {}},
};
}  // namespace

TEST(Extension, WrittenAheadUploadsAndStreamedListingsMatchLockStep) {
  for (size_t i = 0; i < kUploads.size(); ++i) {
    const UploadCase& row = kUploads[i];
    SCOPED_TRACE(row.name);
    RecordingMessages messages;
    // Each mode gets a daemon of its own with the same starting state, so the second run cannot be
    // helped or spoilt by what the first one left behind.
    std::unique_ptr<TestDaemon> daemons[2] = {StartDaemon(LoopbackAddress()),
                                              StartDaemon(LoopbackAddress())};
    Seen seen[2];
    for (int extended = 0; extended < 2; ++extended) {
      // Index 0 is the lock-step run and index 1 the extended one. The arrays below keep this
      // order.
      Client c(*daemons[extended], !extended);
      row.fill(c.doc.masq);
      // Has to be taken before the download, which replaces the document's contents with the
      // daemon's. Otherwise the daemon's answer would be compared with itself.
      const Seen sent = SeenIn(c.doc.masq);
      ASSERT_TRUE(RunUpload(row, c.doc.masq));
      EXPECT_TRUE(c.doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0)));
      seen[extended] = c.Download();
      // Offering the extension is not enough to prove it. The proof comes from marked answers, so
      // it is expected in the extended run and must be absent in the lock-step run.
      EXPECT_EQ(c.doc.link.ExtensionProven(), extended == 1) << "the daemon marked its answers";
      EXPECT_EQ(seen[extended], AfterUpload(row, sent));
      EXPECT_TRUE(c.doc.link.Disconnect());
      // A connection ended by Disconnect is not counted as lost, unlike the failed uploads in the
      // next test.
      EXPECT_EQ(c.doc.lostCount, 0);
    }
    EXPECT_EQ(seen[1], seen[0]);
    // Compares the daemons' state files byte for byte as well, which would reveal a difference
    // that the downloaded view does not carry.
    EXPECT_EQ(FileBytes(daemons[1]->StatePath()), FileBytes(daemons[0]->StatePath()));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
  }
}

// The first refusal ends a written-ahead upload as it ends a lock-step one,
// and what the client had written behind it changes nothing: the daemon
// keeps the firewall it had before the upload.
TEST(Extension, RefusalInAWrittenAheadUploadLeavesTheFirewallAsItWas) {
  // One rule more than the backend takes, so the upload is refused through the daemon's real limit
  // and not through a scripted answer.
  const size_t overFull = corvaned::FirewallBackend::kMaxRules + 1;
  // The overfull list comes once with other chains still to be written behind it and once after
  // another chain's rules were accepted. Neither the rules behind the refusal nor those before it
  // may remain in the daemon.
  const std::vector<UploadCase> rows = {
      {"whole firewall, the first chain overfull", -1,
       [&](CMasqData& m) {
         m.SetPolicy(chain::kForward, action::kAccept);
         m.SetRuleList(chain::kForward, Rules(static_cast<int>(overFull)));
         m.SetRuleList(chain::kOutput, Rules(5, 50));
         m.SetRuleList(chain::kInput, Rules(5, 60));
       }},
      {"whole firewall, the last chain overfull", -1,
       [&](CMasqData& m) {
         m.SetRuleList(chain::kForward, Rules(5, 50));
         m.SetRuleList(chain::kInput, Rules(static_cast<int>(overFull)));
       }},
      {"one chain rebuilt overfull", chain::kForward,
       [&](CMasqData& m) { m.SetRuleList(chain::kForward, Rules(static_cast<int>(overFull))); }},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const UploadCase& row = rows[i];
    SCOPED_TRACE(row.name);
    std::vector<std::string> texts[2];
    std::unique_ptr<TestDaemon> daemons[2] = {StartDaemon(LoopbackAddress()),
                                              StartDaemon(LoopbackAddress())};
    for (int extended = 0; extended < 2; ++extended) {
      // The recorder is created anew for each mode, so that the two lists of texts can be compared
      // with each other.
      RecordingMessages messages;
      Client c(*daemons[extended], !extended);
      row.fill(c.doc.masq);
      EXPECT_FALSE(RunUpload(row, c.doc.masq));
      EXPECT_EQ(c.doc.lostCount, 1);
      EXPECT_FALSE(c.doc.link.IsOpen());
      texts[extended] = messages.Texts();
    }
    // Two messages in this order: the reason for the refusal, then the loss of the connection. The
    // lock-step run is held to the literal texts and the extended run to the lock-step run.
    EXPECT_EQ(texts[0], (std::vector<std::string>{"Unable to ADD specified rule",
                                                  "Server gateway has closed connection"}));
    EXPECT_EQ(texts[1], texts[0]);
    // Once the daemon has ended the upload's connection, nothing of it stays.
    ASSERT_TRUE(LoggedInConnectionEnded(*daemons[1])) << daemons[1]->Log();
    // The failed upload closed its own connection, so a new client has to ask the daemon what it
    // holds. This is the daemon that received the written-ahead requests.
    Client after(*daemons[1], false);
    EXPECT_EQ(after.Download(), SeenIn(StartState()));
    EXPECT_TRUE(after.doc.link.Disconnect());
  }
}

namespace {
Bytes Greeting(uint16_t value, uint8_t reserved, uint8_t features = 0) {
  // The buffer starts at the size of the largest packet to send and is then cut to the length the
  // encoder reports.
  Bytes buf(packet::kSendBuffer);
  buf.resize(EncodePacket(code::kWelcome, features, value, 0, nullptr, 0, buf.data(), reserved));
  return buf;
}

// Our daemon's greeting, with the answer marker.
Bytes OfferingGreeting() {
  return Greeting(capability::kMarkValue, capability::kMarkReserved,
                  capability::kFeatureAnswerMarker);
}

// Whether Answer() marks its packets, as our daemon marks the answers to
// requests that use the extension; set while a script is written.
bool gMarkAnswers = false;

// Gives the exact bytes of a request, for comparison with what the peer received.
Bytes Encoded(std::unique_ptr<Request> req) {
  Bytes buf(packet::kSendBuffer);
  buf.resize(EncodeRequest(*req, buf.data()));
  return buf;
}

Bytes Answer(uint8_t code, uint16_t value = 0, const Bytes& payload = {}) {
  // The packet's count field is 1 with a payload and 0 without. An entry with count 0 is how the
  // scripts below describe an empty chain. The mark is read from the flag when the packet is
  // built, not when the peer sends it.
  return ScriptedPeer::Packet(code, 0, value, payload.empty() ? 0 : 1, payload,
                              gMarkAnswers ? capability::kMarkReserved : 0);
}

// A kind 3 answered 0x85, acknowledged, closed with 0x88.
void Added(ScriptedPeer& p) {
  // The acknowledgement is expected in both modes. Writing ahead changes when the client sends its
  // requests, not which requests an added rule takes, so the same script serves lock-step and
  // extended uploads.
  p.Expect(kind::kAddRule).Send(Answer(code::kChanged)).Expect(kind::kAck);
  p.Send(Answer(code::kDone));
}
}  // namespace

// A greeting without the exact mark: the client rebuilds a chain, lists one
// and lists the masquerading table with exactly today's requests, one at a
// time, each read by the peer as a packet of its own.
TEST(Extension, ServerWithoutTheMarkGetsLockStepBytes) {
  using namespace capability;
  // The offer has three parts: the value, the reserved byte and the feature bit. Each row lacks at
  // least one of them or has it wrong, and the client must treat all of these greetings alike.
  const struct {
    const char* name;
    Bytes greeting;
  } rows[] = {
      {"plain greeting", Greeting(0, 0)},
      {"reserved byte only", Greeting(0, kMarkReserved)},
      {"value only", Greeting(kMarkValue, 0)},
      {"value off by one", Greeting(kMarkValue + 1, kMarkReserved)},
      {"mark without the answer marker", Greeting(kMarkValue, kMarkReserved)},
      {"answer marker without the mark", Greeting(0, 0, kFeatureAnswerMarker)},
  };
  const Bytes masq(MasqEntry::kWireSize, 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    // Reading one packet at a time makes requests that were sent together visible, which a
    // comparison of the bytes alone would not show.
    peer.OnePacketPerRead().Send(rows[i].greeting);
    peer.Expect(kind::kBeginChain).Send(Answer(code::kDone));
    for (int n = 0; n < 2; ++n) Added(peer);
    peer.Expect(kind::kListChain);
    for (uint8_t n = 1; n <= 2; ++n)
      peer.Send(Answer(code::kEntry, action::kReject, RuleImage(n))).Expect(kind::kAck);
    peer.Send(Answer(code::kDone));
    // An entry without a payload carries the policy of an empty chain. The client acknowledges it
    // with kAckEmpty instead of kAck, and the closing answer follows.
    peer.Expect(kind::kListChain).Send(Answer(code::kEntry, action::kBlock));
    peer.Expect(kind::kAckEmpty);
    peer.Send(Answer(code::kDone));
    peer.Expect(kind::kListMasq).Send(Answer(code::kMasqEntry, 0, masq)).Expect(kind::kAck);
    peer.Send(Answer(code::kDone));
    peer.Start();

    RecordingMessages messages;
    FakeHostDocument doc;
    ASSERT_TRUE(doc.link.Open(HostAt(address)));
    EXPECT_FALSE(doc.link.Extended());
    doc.masq.SetRuleList(chain::kInput, Rules(2));
    EXPECT_TRUE(doc.masq.UploadChain(chain::kInput, *doc.masq.GetRuleList(chain::kInput)));
    EXPECT_TRUE(doc.masq.Download(chain::kInput));
    EXPECT_TRUE(doc.masq.Download(chain::kOutput));
    FakeListBox box;
    EXPECT_TRUE(doc.link.ListMasquerading(box));
    EXPECT_EQ(box.rows.size(), 1u);
    doc.link.Drop();
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});

    // The expected requests are built here separately from the script, in the order of the client
    // calls: five for the upload of two rules, three for the listing of the input chain, two for
    // the empty output chain and two for the masquerading table, twelve in all.
    std::vector<Bytes> expected = {Encoded(MakeRequest(kind::kBeginChain, chain::kInput, 0))};
    for (int n = 0; n < 2; ++n) {
      uint8_t image[RuleEntry::kWireSize];
      Rule(n).ToWire(image);
      expected.push_back(
          Encoded(MakeRequest(kind::kAddRule, chain::kInput, 0, image, sizeof image)));
      expected.push_back(Encoded(MakeRequest(kind::kAck, 0, 0)));
    }
    expected.push_back(Encoded(MakeRequest(kind::kListChain, chain::kInput, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kAck, 0, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kAck, 0, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kListChain, chain::kOutput, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kAckEmpty, 0, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kListMasq, 10, 0)));
    expected.push_back(Encoded(MakeRequest(kind::kAck, 0, 0)));
    EXPECT_EQ(peer.Requests(), expected);
  }
}

namespace {
struct FaultCase {
  const char* name;
  // After the greeting; lockStep: the client acknowledges every entry.
  std::function<void(ScriptedPeer&, bool lockStep)> script;
  // Runs the client's side of the exchange and has to return false for each fault.
  std::function<bool(FakeHostDocument&)> op;
  std::vector<std::string> messages;  // besides the 63107 of the lost connection
};

// Each fault ends the exchange the same way whether the client wrote ahead
// and streamed or spoke lock-step: same result, same messages, connection
// lost once.
void RunFaults(const std::vector<FaultCase>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const bool lockStep : {true, false}) {
      SCOPED_TRACE(std::string(rows[i].name) + (lockStep ? ", lock-step" : ", extension"));
      const std::string address = LoopbackAddress();
      ScriptedPeer peer(address);
      peer.Send(lockStep ? Greeting(0, 0) : OfferingGreeting());
      // The flag is raised only while the script is written, since that is when Answer reads it,
      // and lowered at once so that scripts written later start unmarked.
      gMarkAnswers = !lockStep;
      rows[i].script(peer, lockStep);
      gMarkAnswers = false;
      peer.Start();
      FakeHostDocument doc;
      std::vector<std::string> texts;
      {
        RecordingMessages messages;
        ASSERT_TRUE(doc.link.Open(HostAt(address)));
        EXPECT_EQ(doc.link.Extended(), !lockStep);
        EXPECT_FALSE(rows[i].op(doc));
        // Some faults may leave the link open. Dropping it here gives every row the same ending,
        // so the lost connection's message can be expected last each time.
        if (doc.link.IsOpen()) doc.link.Drop();
        texts = messages.Texts();
      }
      std::vector<std::string> expected = rows[i].messages;
      expected.push_back("Server gateway has closed connection");
      EXPECT_EQ(texts, expected);
      // The bound catches a connection reported as lost twice, once by the fault and again by the
      // Drop above.
      EXPECT_LE(doc.lostCount, 1);
      EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
      ASSERT_FALSE(peer.Requests().empty());
      // Byte 0 of a request is its kind and byte 5 its capability mark. A first request that lists
      // must ask for streaming, any other one for writing ahead, and in lock-step the byte must be
      // 0.
      const uint8_t first = peer.Requests()[0][0];
      const bool listing = first == kind::kListChain || first == kind::kListMasq;
      const uint8_t mark =
          lockStep ? 0 : listing ? capability::kStreamListing : capability::kWrittenAhead;
      EXPECT_EQ(peer.Requests()[0][5], mark);
    }
  }
}

bool RebuildInput(FakeHostDocument& doc) {
  // Three rules leave the client with more to send when a script fails at the first or second add,
  // so in the extended mode requests may already be on their way behind the fault.
  doc.masq.SetRuleList(chain::kInput, Rules(3));
  return doc.masq.UploadChain(chain::kInput, *doc.masq.GetRuleList(chain::kInput));
}
bool LoadInput(FakeHostDocument& doc) { return doc.masq.Download(chain::kInput); }

void Entry(ScriptedPeer& p, bool lockStep, uint8_t n) {
  p.Send(Answer(code::kEntry, action::kAccept, RuleImage(n)));
  // A streamed listing has no acknowledgement between entries, so expecting one there would stall
  // the script.
  if (lockStep) p.Expect(kind::kAck);
}
const char* const kProtocol = "Protocol not followed!";
}  // namespace

TEST(Extension, AFaultEndsAWrittenAheadUploadAsItEndsALockStepOne) {
  const auto begun = [](ScriptedPeer& p) {
    p.Expect(kind::kBeginChain).Send(Answer(code::kDone));
  };
  // The message depends on the step that failed. A refused add has a text of its own, while an add
  // answered with kDone, with a bad checksum or not at all reports only the lost connection. A
  // chain that was not begun or a wrong closing code is reported as a protocol fault.
  RunFaults({
      {"second add refused",
       [&](ScriptedPeer& p, bool) {
         begun(p);
         Added(p);
         p.Expect(kind::kAddRule).Send(Answer(code::kRefused));
       },
       RebuildInput, {"Unable to ADD specified rule"}},
      {"add answered with its closing code",
       [&](ScriptedPeer& p, bool) { begun(p); p.Expect(kind::kAddRule).Send(Answer(code::kDone)); },
       RebuildInput, {}},
      {"change confirmed with a bad checksum",
       [&](ScriptedPeer& p, bool) {
         begun(p);
         p.Expect(kind::kAddRule).Send(ScriptedPeer::BadChecksum(Answer(code::kChanged)));
       },
       RebuildInput, {}},
      {"change closed with another code",
       [&](ScriptedPeer& p, bool) {
         begun(p);
         Added(p);
         p.Expect(kind::kAddRule).Send(Answer(code::kChanged)).Expect(kind::kAck);
         p.Send(Answer(code::kMasqEntry));
       },
       RebuildInput, {kProtocol}},
      {"chain not begun",
       [](ScriptedPeer& p, bool) { p.Expect(kind::kBeginChain).Send(Answer(code::kRefused)); },
       RebuildInput, {kProtocol}},
      {"server gone after the first add",
       [&](ScriptedPeer& p, bool) { begun(p); Added(p); p.Expect(kind::kAddRule).Close(); },
       RebuildInput, {}},
  });
}

TEST(Extension, AFaultEndsAStreamedListingAsItEndsALockStepOne) {
  // Every fault in a listing is reported as a protocol fault, even a peer that just goes away,
  // whereas an upload cut off in that way reports no more than the lost connection.
  RunFaults({
      {"a later reply with another code",
       [](ScriptedPeer& p, bool lockStep) {
         p.Expect(kind::kListChain);
         Entry(p, lockStep, 1);
         p.Send(Answer(code::kChanged));
       },
       LoadInput, {kProtocol}},
      {"a later reply with a bad checksum",
       [](ScriptedPeer& p, bool lockStep) {
         p.Expect(kind::kListChain);
         Entry(p, lockStep, 1);
         // The entry is well formed apart from its checksum, so nothing else in it can cause the
         // failure.
         p.Send(ScriptedPeer::BadChecksum(Answer(code::kEntry, action::kAccept, RuleImage(2))));
       },
       LoadInput, {kProtocol}},
      {"server gone after the first entry",
       [](ScriptedPeer& p, bool lockStep) {
         p.Expect(kind::kListChain);
         Entry(p, lockStep, 1);
         p.Close();
       },
       LoadInput, {kProtocol}},
      {"empty chain closed with another code",
       [](ScriptedPeer& p, bool lockStep) {
         p.Expect(kind::kListChain).Send(Answer(code::kEntry, action::kBlock));
         if (lockStep) p.Expect(kind::kAckEmpty);
         p.Send(Answer(code::kRefused));
       },
       LoadInput, {kProtocol}},
      {"masquerading table cut short",
       [](ScriptedPeer& p, bool lockStep) {
         p.Expect(kind::kListMasq).Send(Answer(code::kMasqEntry, 0, Bytes(16, 1)));
         if (lockStep) p.Expect(kind::kAck);
         p.Close();
       },
       [](FakeHostDocument& d) {
         FakeListBox box;
         return d.link.ListMasquerading(box);
       },
       {kProtocol}},
  });
}

namespace {
// A peer that offers the extension in its greeting but answers lock-step,
// unmarked: the client's first request asks for the extension, and from its
// unmarked answer on the client speaks lock-step on that connection.
struct FallbackCase {
  const char* name;
  std::function<void(ScriptedPeer&)> script;  // after the greeting
  std::function<bool(FakeHostDocument&)> op;
  // Byte 5 of that request: kStreamListing when the connection begins with a listing,
  // kWrittenAhead when it begins with an upload.
  uint8_t firstMark;  // what the first request asked for
};

void ListedInput(ScriptedPeer& p) {
  p.Expect(kind::kListChain);
  for (uint8_t n = 1; n <= 2; ++n)
    p.Send(Answer(code::kEntry, action::kReject, RuleImage(n))).Expect(kind::kAck);
  p.Send(Answer(code::kDone));
}
void RebuiltInput(ScriptedPeer& p) {
  p.Expect(kind::kBeginChain).Send(Answer(code::kDone));
  // Three adds to match the three rules of RebuildInput. With another number the script and the
  // client would fall out of step.
  for (int n = 0; n < 3; ++n) Added(p);
}
void ListedMasquerading(ScriptedPeer& p) {
  p.Expect(kind::kListMasq).Send(Answer(code::kMasqEntry, 0, Bytes(16, 1))).Expect(kind::kAck);
  p.Send(Answer(code::kDone));
}
bool ListMasq(FakeHostDocument& d) {
  FakeListBox box;
  return d.link.ListMasquerading(box) && box.rows.size() == 1;
}
}  // namespace

TEST(Extension, OfferWithoutMarkedAnswersFallsBackToLockStepOnTheSameConnection) {
  const std::vector<FallbackCase> rows = {
      {"a listing first, then an upload and another listing",
       [](ScriptedPeer& p) { ListedInput(p); RebuiltInput(p); ListedMasquerading(p); },
       [](FakeHostDocument& d) {
         // The calls follow the order of the script, and && stops at the first failure. The count
         // of 2 shows that the entry whose missing mark caused the fallback was kept, and kept
         // once.
         return LoadInput(d) && d.masq.GetRuleList(chain::kInput)->Count() == 2 &&
                RebuildInput(d) && ListMasq(d);
       },
       capability::kStreamListing},
      {"an upload first, then listings",
       [](ScriptedPeer& p) { RebuiltInput(p); ListedInput(p); ListedMasquerading(p); },
       [](FakeHostDocument& d) { return RebuildInput(d) && LoadInput(d) && ListMasq(d); },
       capability::kWrittenAhead},
      {"the masquerading table first",
       [](ScriptedPeer& p) { ListedMasquerading(p); ListedInput(p); },
       [](FakeHostDocument& d) { return ListMasq(d) && LoadInput(d); },
       capability::kStreamListing},
  };
  for (const FallbackCase& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    peer.OnePacketPerRead().Send(OfferingGreeting());
    row.script(peer);
    peer.Start();
    RecordingMessages messages;
    FakeHostDocument doc;
    ASSERT_TRUE(doc.link.Open(HostAt(address)));
    // The offer alone makes the connection extended. The first unmarked answer takes that back, so
    // the same check gives false after the operation, although the operation itself succeeded.
    EXPECT_TRUE(doc.link.Extended());
    EXPECT_TRUE(row.op(doc));
    EXPECT_FALSE(doc.link.Extended());
    EXPECT_FALSE(doc.link.ExtensionProven());
    doc.link.Drop();
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Server gateway has closed connection"});
    ASSERT_FALSE(peer.Requests().empty());
    EXPECT_EQ(peer.Requests()[0][5], row.firstMark);
    // All later requests, acknowledgements included, must be without the mark. The client
    // therefore has to wait for the first answer before it writes anything behind an upload's
    // opening request.
    for (size_t i = 1; i < peer.Requests().size(); ++i)
      EXPECT_EQ(peer.Requests()[i][5], 0) << "request " << i << " is lock-step";
  }
}

// Turned off, the client never asks for the extension, and speaks to our
// daemon lock-step, request by request.
TEST(Extension, TurnedOffTheClientNeverAsks) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  // The peer does make the offer, so the client's own setting is the only thing that can keep it
  // in lock-step.
  peer.OnePacketPerRead().Send(OfferingGreeting());
  ListedInput(peer);
  RebuiltInput(peer);
  peer.Start();
  RecordingMessages messages;
  FakeHostDocument doc;
  LinkWaits waits = DefaultLinkWaits();
  // Has to be set before Open, where the greeting is weighed and Extended is decided.
  waits.extensions = false;
  doc.link.SetWaits(waits);
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  EXPECT_FALSE(doc.link.Extended());
  EXPECT_TRUE(LoadInput(doc));
  EXPECT_TRUE(RebuildInput(doc));
  doc.link.Drop();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  for (const Bytes& req : peer.Requests()) EXPECT_EQ(req[5], 0);
}

// Once answers came marked, an unmarked one is a fault: the client wrote
// ahead on the strength of the marks and cannot tell what the peer did with
// it. From there on the connection is lock-step.
TEST(Extension, AnUnmarkedAnswerAfterMarkedOnesIsAFault) {
  const struct {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    std::function<bool(FakeHostDocument&)> op;
    std::vector<std::string> messages;
  } rows[] = {
      {"a streamed listing's second entry unmarked",
       [](ScriptedPeer& p) {
         p.Expect(kind::kListChain);
         // Switching the flag between two Answer calls marks the first entry and leaves the second
         // one plain within a single script.
         gMarkAnswers = true;
         p.Send(Answer(code::kEntry, action::kAccept, RuleImage(1)));
         gMarkAnswers = false;
         p.Send(Answer(code::kEntry, action::kAccept, RuleImage(2)));
       },
       LoadInput, {kProtocol}},
      {"a written-ahead add answered unmarked",
       [](ScriptedPeer& p) {
         // The marked answer to kBeginChain lets the client write its adds ahead. The unmarked
         // answer to the first add then comes too late for a fallback, because later requests may
         // already have been sent.
         gMarkAnswers = true;
         p.Expect(kind::kBeginChain).Send(Answer(code::kDone));
         gMarkAnswers = false;
         p.Expect(kind::kAddRule).Send(Answer(code::kChanged));
       },
       RebuildInput, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    peer.Send(OfferingGreeting());
    row.script(peer);
    peer.Start();
    FakeHostDocument doc;
    std::vector<std::string> texts;
    {
      RecordingMessages messages;
      ASSERT_TRUE(doc.link.Open(HostAt(address)));
      EXPECT_FALSE(row.op(doc));
      EXPECT_FALSE(doc.link.Extended());
      // Checked before the Drop below, so the reason belongs to the operation itself. Both rows
      // share it, although the listing also shows a protocol message and the upload does not.
      EXPECT_EQ(doc.link.LastFailure(), "the server stopped marking its answers");
      if (doc.link.IsOpen()) doc.link.Drop();
      texts = messages.Texts();
    }
    std::vector<std::string> expected = row.messages;
    expected.push_back("Server gateway has closed connection");
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  }
}

// Once a marked login proved the extension, the three listings of a whole
// firewall are asked for in one go: the peer answers only after all three
// requests came (a client that waited for each answer would wait in vain).
TEST(Extension, AProvenConnectionAsksForTheWholeFirewallAtOnce) {
  using namespace capability;
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Send(OfferingGreeting());
  peer.Expect(kind::kLogin)
      .Send(ScriptedPeer::Packet(code::kLoggedIn, 0, 0, 0, {}, kMarkReserved));
  // No answer stands between the three expectations, so the script moves on only when all three
  // requests have arrived.
  peer.Expect(kind::kListChain).Expect(kind::kListChain).Expect(kind::kListChain);
  const uint16_t policies[3] = {action::kAccept, action::kBlock, action::kReject};
  // The answers come in the order of chain::kOrder. Each chain is an entry without a payload,
  // naming the chain and its policy, followed by its own closing answer.
  for (uint16_t c : chain::kOrder) {
    peer.Send(ScriptedPeer::Packet(code::kEntry, static_cast<uint8_t>(c), policies[c], 0, {},
                                   kMarkReserved));
    peer.Send(ScriptedPeer::Packet(code::kDone, 0, 0, 0, {}, kMarkReserved));
  }
  peer.Start();
  RecordingMessages messages;
  FakeHostDocument doc;
  LinkWaits waits = DefaultLinkWaits();
  // A client that waited for the first listing's answer would be stuck together with the peer. The
  // short limit turns that into a failure after about two seconds.
  waits.limit = std::chrono::seconds(2);
  doc.link.SetWaits(waits);
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  ASSERT_TRUE(doc.link.Login("admin", "secret"));
  ASSERT_TRUE(doc.link.ExtensionProven());
  EXPECT_TRUE(doc.masq.DownloadAll()) << messages.Last();
  for (uint16_t c : chain::kOrder) EXPECT_EQ(doc.masq.GetPolicy(c), policies[c]) << c;
  doc.link.Drop();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  // One login and three listings. The chains are empty, yet no kAckEmpty is sent, because streamed
  // listings are not acknowledged.
  ASSERT_EQ(peer.Requests().size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    // Byte 1 of a listing request is the chain number. Request 0 is the login, so request i
    // belongs to the chain at i - 1 in chain::kOrder.
    EXPECT_EQ(peer.Requests()[i][1], chain::kOrder[i - 1]);
    EXPECT_EQ(peer.Requests()[i][5], kStreamListing);
  }
}
