// The messages to the privileged part: what goes in comes out, and a
// malformed message is refused whole.
#include <gtest/gtest.h>

#include "server/privsep/PrivilegedMessages.h"

using namespace corvaned;
using namespace corvaned::privsep;

namespace {
// Exercises the encoders and decoders for requests and replies from both sides: values survive a
// round trip, and damaged bytes give no message at all. Rule builds entries that differ by n, so
// swapped or lost rules show up in comparisons. The refusal cases patch single bytes of good
// encodings by offset, so a change to the message layout has to be carried over to those offsets.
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
  commit.session = 9;
  FirewallOp append;
  append.kind = FirewallOp::Kind::kAppendRule;
  append.chain = ChainId::kOutput;
  append.rule = Rule(7);
  FirewallOp del;
  del.kind = FirewallOp::Kind::kDeleteRule;
  // 300 needs more than one byte: a position cut to its low byte would come back as 44.
  del.position = 300;
  FirewallOp policy;
  policy.kind = FirewallOp::Kind::kSetPolicy;
  policy.chain = ChainId::kInput;
  policy.policy = action::kReject;
  // Three kinds of operation with different fields stand in a row, so a decoder that misjudges
  // where one ends misreads the next.
  commit.ops = {append, del, policy};
  const auto back = DecodeRequest(EncodeRequest(commit));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->ops.size(), 3u);
  EXPECT_EQ(back->ops[0].rule, Rule(7));
  EXPECT_EQ(back->ops[0].chain, ChainId::kOutput);
  EXPECT_EQ(back->ops[1].position, 300u);
  EXPECT_EQ(back->ops[2].policy, action::kReject);

  EXPECT_EQ(back->session, 9u);

  Request kept = commit;
  // The operations are checked again along with the author, since both travel in this message.
  kept.type = RequestType::kCommitKept;
  kept.author = {"admin", "10.0.0.1", "revert to revision 3"};
  const auto keptBack = DecodeRequest(EncodeRequest(kept));
  ASSERT_TRUE(keptBack);
  EXPECT_EQ(keptBack->ops.size(), 3u);
  EXPECT_EQ(keptBack->ops[1].position, 300u);
  EXPECT_EQ(keptBack->author.user, "admin");
  EXPECT_EQ(keptBack->author.address, "10.0.0.1");
  EXPECT_EQ(keptBack->author.note, "revert to revision 3");

  Request login;
  login.type = RequestType::kCheckLogin;
  login.session = 4;
  login.login.peer = 0x7F000002;
  login.login.user = "ad\nmin";
  // The explicit length keeps all six bytes; built from the literal alone, the string would end at
  // the leading zero and be empty. With the newline in the user name, this shows that no byte acts
  // as a terminator or separator.
  login.login.secret = std::string("\0\x01hash", 6);
  const auto checked = DecodeRequest(EncodeRequest(login));
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->login.user, login.login.user);
  EXPECT_EQ(checked->login.secret, login.login.secret);
  EXPECT_EQ(checked->login.peer, login.login.peer);

  Reply snapshot;
  snapshot.type = RequestType::kSnapshot;
  // A failed result is sent together with a filled state, and both must arrive: failure does not
  // drop the rest of the reply.
  snapshot.result = BackendResult::Fail(BackendStatus::kUnsupported, "why");
  snapshot.state[1].rules = {Rule(1), Rule(2)};
  snapshot.state[2].policy = action::kBlock;
  const auto reply = DecodeReply(RequestType::kSnapshot, EncodeReply(snapshot));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result.status, BackendStatus::kUnsupported);
  EXPECT_EQ(reply->result.message, "why");
  EXPECT_EQ(reply->state, snapshot.state);
}

TEST(PrivilegedMessages, MalformedOnesAreRefusedWhole) {
  Request read;
  read.type = RequestType::kReadChain;
  read.session = 1;
  // In this encoding byte 0 is the type, the session starts at byte 1 with its lowest byte, and
  // byte 5 is the chain. Zeroing byte 1 therefore turns session 1 into session 0.
  const auto good = EncodeRequest(read);
  Request one;
  one.type = RequestType::kCommit;
  one.session = 1;
  one.ops.resize(1);  // clear the forward chain: kind and chain, no more
  // The single operation has its kind at byte 9 and its chain at byte 10, the last byte, so
  // cutting one byte removes the chain.
  const auto commit = EncodeRequest(one);
  Request confirm;
  confirm.type = RequestType::kConfirm;
  const auto daemonOwn = EncodeRequest(confirm);
  // The vector is taken by value, so each case damages its own copy and the good encoding stays
  // intact for the next.
  auto withByte = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  // n must not exceed the size, or the unsigned subtraction wraps to a huge length.
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto extra = [](std::vector<uint8_t> b) {
    b.push_back(0);
    return b;
  };
  // A change kept at once without its author: a commit's bytes so marked.
  const auto keptWithoutAuthor = withByte(commit, 0, static_cast<uint8_t>(RequestType::kCommitKept));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown type", {0x99}},
      {"type zero", {0}},
      {"no such chain", withByte(good, 5, 3)},
      {"trailing byte", extra(good)},
      {"commit cut short", cut(commit, 1)},
      {"op of no kind", withByte(commit, 9, 9)},
      {"op on no chain", withByte(commit, 10, 7)},
      {"more ops than fit", withByte(withByte(commit, 7, 0xFF), 8, 0xFF)},
      {"a kept change without its author", keptWithoutAuthor},
      {"a session's request without a session", withByte(good, 1, 0)},
      {"the daemon's own request for a session", withByte(daemonOwn, 1, 5)},
  };
  // The name is printed on failure because the bytes alone would not tell which case was accepted.
  for (const auto& c : cases) EXPECT_FALSE(DecodeRequest(c.bytes)) << c.name;

  Reply chain;
  chain.type = RequestType::kReadChain;
  chain.chain.rules = {Rule(1)};
  const auto reply = EncodeReply(chain);
  EXPECT_FALSE(DecodeReply(RequestType::kReadChain, cut(reply, 1)));
  // Byte 1 of a reply is its status, right after the type.
  EXPECT_FALSE(DecodeReply(RequestType::kReadChain, withByte(reply, 1, 77))) << "no such status";
  // The bytes are a valid reply, only not to the request named: the caller's type must match, so
  // an answer is not taken for another question's.
  EXPECT_FALSE(DecodeReply(RequestType::kSnapshot, reply)) << "read as another reply";
}
