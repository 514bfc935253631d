// The messages to the privileged part: what goes in comes out, and a
// malformed message is refused whole.
#include <gtest/gtest.h>

#include "server/privsep/PrivilegedMessages.h"

using namespace corvaned;
using namespace corvaned::privsep;

namespace {
RuleEntry Rule(uint8_t n) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 0, 0, n};
  e.flags = action::kAccept;
  e.tail = {n, 2, 3, 4, 5, 6};
  return e;
}
}  // namespace

TEST(PrivilegedMessages, RequestsAndRepliesComeBackAsSent) {
  Request commit;
  commit.type = RequestType::kCommit;
  FirewallOp append;
  append.kind = FirewallOp::Kind::kAppendRule;
  append.chain = ChainId::kOutput;
  append.rule = Rule(7);
  FirewallOp del;
  del.kind = FirewallOp::Kind::kDeleteRule;
  del.position = 300;
  FirewallOp policy;
  policy.kind = FirewallOp::Kind::kSetPolicy;
  policy.chain = ChainId::kInput;
  policy.policy = action::kReject;
  commit.ops = {append, del, policy};
  const auto back = DecodeRequest(EncodeRequest(commit));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->ops.size(), 3u);
  EXPECT_EQ(back->ops[0].rule, Rule(7));
  EXPECT_EQ(back->ops[0].chain, ChainId::kOutput);
  EXPECT_EQ(back->ops[1].position, 300u);
  EXPECT_EQ(back->ops[2].policy, action::kReject);

  Reply saved;
  saved.result = BackendResult::Fail(BackendStatus::kUnsupported, "why");
  saved.state[1].rules = {Rule(1), Rule(2)};
  saved.state[2].policy = action::kBlock;
  saved.ruleset = "table ip corvane\n";
  const auto reply = DecodeReply(RequestType::kSnapshotToSave, EncodeReply(RequestType::kSnapshotToSave, saved));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result.status, BackendStatus::kUnsupported);
  EXPECT_EQ(reply->result.message, "why");
  EXPECT_EQ(reply->state, saved.state);
  EXPECT_EQ(reply->ruleset, saved.ruleset);
}

TEST(PrivilegedMessages, MalformedOnesAreRefusedWhole) {
  Request read;
  read.type = RequestType::kReadChain;
  const auto good = EncodeRequest(read);
  Request one;
  one.type = RequestType::kCommit;
  one.ops.resize(1);
  const auto commit = EncodeRequest(one);
  auto withByte = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto extra = [](std::vector<uint8_t> b) {
    b.push_back(0);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown type", {0x99}},
      {"type zero", {0}},
      {"no such chain", withByte(good, 1, 3)},
      {"trailing byte", extra(good)},
      {"commit cut short", cut(commit, 1)},
      {"op of no kind", withByte(commit, 5, 9)},
      {"op on no chain", withByte(commit, 6, 7)},
      {"more ops than fit", withByte(withByte(commit, 3, 0xFF), 4, 0xFF)},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeRequest(c.bytes)) << c.name;

  Reply chain;
  chain.chain.rules = {Rule(1)};
  const auto reply = EncodeReply(RequestType::kReadChain, chain);
  EXPECT_FALSE(DecodeReply(RequestType::kReadChain, cut(reply, 1)));
  EXPECT_FALSE(DecodeReply(RequestType::kReadChain, withByte(reply, 0, 77))) << "no such status";
  EXPECT_FALSE(DecodeReply(RequestType::kSnapshot, reply)) << "read as another reply";
}
