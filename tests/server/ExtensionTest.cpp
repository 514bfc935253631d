// The daemon's side of the extension: its greeting carries the mark, it
// streams a listing only when the request asks for it, and after a refusal
// it passes over what the client had written ahead behind the refused
// request.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "RawClient.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "proto/Vocabulary.h"
#include "server/StateFile.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
std::string Wire(uint8_t k, uint8_t arg, uint16_t number, uint8_t reserved,
                    const std::array<uint8_t, 72>* rule = nullptr) {
  auto req = MakeRequest(k, arg, number, rule ? rule->data() : nullptr, rule ? rule->size() : 0);
  req->reserved = reserved;
  uint8_t buf[packet::kSendBuffer];
  return {reinterpret_cast<char*>(buf), EncodeRequest(*req, buf)};
}

RuleEntry Entry(uint8_t seed) { return RuleEntry::FromWire(SampleRule(seed).data()); }

// Forward: `forward` rules, reject; input: two rules, block; output empty.
corvaned::FirewallState State(size_t forward) {
  corvaned::FirewallState s;
  s[chain::kForward].policy = action::kReject;
  for (size_t i = 0; i < forward; ++i)
    s[chain::kForward].rules.push_back(Entry(static_cast<uint8_t>(i)));
  s[chain::kInput] = {action::kBlock, {Entry(200), Entry(201)}};
  return s;
}

class DaemonExtension : public ::testing::Test {
 protected:
  void Start(size_t forwardRules = 3) {
    daemon = std::make_unique<TestDaemon>();
    daemon->Options().stateBytes = corvaned::EncodeState("gateway", State(forwardRules));
    daemon->Options().masqLines = {"tcp 10.0.0.5:1025 192.0.2.1:80 3000",
                                   "udp 10.0.0.6:53 192.0.2.2:53 3001"};
    ASSERT_TRUE(daemon->Start()) << daemon->Log();
  }
  // Connected and logged in; checks the greeting's mark on the way.
  std::unique_ptr<RawClient> Client() {
    auto c = std::make_unique<RawClient>(daemon->Address());
    uint8_t greeting[packet::kRecvBuffer];
    const ssize_t n = recv(c->Fd(), greeting, packet::kMinimum, MSG_WAITALL);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    EXPECT_TRUE(capability::IsMarkedGreeting(greeting, got));
    EXPECT_TRUE(capability::GreetingFeatures(greeting, got) & capability::kFeatureAnswerMarker);
    const std::string text = LoginText(daemon->User(), daemon->Password());
    EXPECT_TRUE(c->Send(kind::kLogin, 0, 0, text.data(), text.size()));
    EXPECT_EQ(c->ReadCode(), code::kLoggedIn);
    return c;
  }
  std::unique_ptr<TestDaemon> daemon;
};

// The codes of the packets that arrive until the daemon closes the
// connection; answers to lock-step requests, none of them marked.
std::vector<uint8_t> CodesUntilClosed(RawClient& c) {
  std::vector<uint8_t> codes;
  Reply r;
  while (c.Read(r)) {
    codes.push_back(r.code);
    EXPECT_EQ(r.reserved, 0) << "an answer to a lock-step request";
  }
  return codes;
}

const struct ListingCase {
  const char* name;
  uint8_t kind, arg, entryCode;
  size_t entries;  // 0x84 / 0x87 replies in the listing
} kListings[] = {
    {"chain of three rules", kind::kListChain, chain::kForward, code::kEntry, 3},
    {"empty chain", kind::kListChain, chain::kOutput, code::kEntry, 1},
    {"masquerading table", kind::kListMasq, 10, code::kMasqEntry, 2},
};
}  // namespace

// A lock-step request gets one entry at a time: answering the first with
// anything but its acknowledgement ends the connection after that entry.
TEST_F(DaemonExtension, ListsLockStepUnlessTheRequestAsksToStream) {
  Start();
  for (const ListingCase& row : kListings) {
    SCOPED_TRACE(row.name);
    auto lockStep = Client();
    ASSERT_TRUE(lockStep->SendRaw(Wire(row.kind, row.arg, 0, 0)));
    ASSERT_TRUE(lockStep->Send(kind::kEnd));
    EXPECT_EQ(CodesUntilClosed(*lockStep), std::vector<uint8_t>{row.entryCode});

    // Streamed: every entry and the 0x88 without a word from the client,
    // the same entries as the lock-step listing; the connection goes on.
    auto streamed = Client();
    ASSERT_TRUE(streamed->SendRaw(Wire(row.kind, row.arg, 0, capability::kStreamListing)));
    std::vector<uint8_t> codes;
    std::vector<std::vector<uint8_t>> payloads;
    Reply r;
    for (size_t i = 0; i <= row.entries && streamed->Read(r); ++i) {
      codes.push_back(r.code);
      EXPECT_EQ(r.reserved, capability::kMarkReserved) << "every streamed packet is marked";
      if (r.payload)
        payloads.emplace_back(r.payload->begin(),
                              r.payload->begin() + static_cast<long>(r.payloadSize));
    }
    std::vector<uint8_t> expected(row.entries, row.entryCode);
    expected.push_back(code::kDone);
    EXPECT_EQ(codes, expected);
    if (row.kind == kind::kListChain) {
      uint16_t policy = 0;
      std::vector<std::array<uint8_t, 72>> rules;
      ASSERT_TRUE(streamed->ListChain(row.arg, policy, rules));
      ASSERT_EQ(payloads.size(), rules.size());
      for (size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(payloads[i], std::vector<uint8_t>(rules[i].begin(), rules[i].end()));
    } else {
      std::vector<std::array<uint8_t, 16>> entries;
      ASSERT_TRUE(streamed->ListMasquerading(entries));
      ASSERT_EQ(payloads.size(), entries.size());
      for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(payloads[i], std::vector<uint8_t>(entries[i].begin(), entries[i].end()));
    }
    EXPECT_TRUE(streamed->Simple(kind::kEnd));
  }
}

// Written ahead in one go behind a request that is refused: none of it has
// an effect or an answer, and the next request without the mark is served.
TEST_F(DaemonExtension, PassesOverWhatWasWrittenAheadBehindARefusal) {
  const auto ahead = capability::kWrittenAhead;
  const std::array<uint8_t, 72> rule = SampleRule(99);
  const struct {
    const char* name;
    size_t forwardRules;
    std::string refused;  // answered 0x89
  } rows[] = {
      {"delete of a rule that is not there", 3,
       Wire(kind::kDeleteRule, chain::kForward, 9, ahead)},
      {"add to a full chain", corvaned::FirewallBackend::kMaxRules,
       Wire(kind::kAddRule, chain::kForward, 0, ahead, &rule)},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    Start(rows[i].forwardRules);
    auto c = Client();
    const std::string behind = Wire(kind::kAck, 0, 0, ahead) +
                               Wire(kind::kBeginChain, chain::kForward, 0, ahead) +
                               Wire(kind::kAddRule, chain::kForward, 0, ahead, &rule) +
                               Wire(kind::kAck, 0, 0, ahead) +
                               Wire(kind::kSetPolicy, chain::kForward, action::kAccept, ahead) +
                               Wire(kind::kBeginAll, 0, 0, ahead);
    ASSERT_TRUE(c->SendRaw(rows[i].refused + behind));
    Reply refusal;
    ASSERT_TRUE(c->Read(refusal));
    EXPECT_EQ(refusal.code, code::kRefused);
    EXPECT_EQ(refusal.reserved, capability::kMarkReserved) << "answers written ahead are marked";
    uint16_t policy = 0;
    std::vector<std::array<uint8_t, 72>> rules;
    ASSERT_TRUE(c->ListChain(chain::kForward, policy, rules));
    EXPECT_EQ(policy, action::kReject);
    EXPECT_EQ(rules.size(), rows[i].forwardRules);
    EXPECT_TRUE(c->Simple(kind::kEnd));
  }
}
