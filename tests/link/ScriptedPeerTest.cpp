// The link against a peer that misbehaves on purpose: every row of the
// failure tables ends with its message and result, and the process goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "LinkTestSupport.h"
#include "link/CFirewallLink.h"
#include "proto/Checksum.h"
#include "proto/LoginHash.h"
#include "support/FakeHostDocument.h"
#include "support/Loopback.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"

namespace {
using testing_support::LoopbackAddress;
using Bytes = ScriptedPeer::Bytes;
// Builds a whole packet of a 7-byte header, the payload and a 4-byte checksum. That makes 11 bytes
// without a payload, 27 with a 16-byte masquerading entry and 83 with a 72-byte rule image; the
// piece sizes and cuts in the tables below rely on these sizes.
Bytes P(uint8_t code, uint16_t value = 0, uint8_t flag = 0, const Bytes& payload = {}) {
  return ScriptedPeer::Packet(code, 0, value, flag, payload);
}
// Five bytes whose last one announces 0x0B, or 11, so the header itself is incomplete when the
// peer stops here.
const Bytes kShort = {0x88, 0, 0, 0, 0x0B};
// Short enough to keep the stalled rows quick, long enough for the others.
const LinkWaits kTestWaits{std::chrono::milliseconds(400)};

// The packet with another length byte and a checksum that matches it.
Bytes Announcing(Bytes p, uint8_t length) {
  // The length must change before the sum is taken, because the checksum covers it. In an 11-byte
  // packet the sum runs over the first 7 bytes and goes into the last 4, lowest byte first. With a
  // matching checksum, only the length can be the reason for a refusal.
  p[4] = length;
  const size_t covered = p.size() - 4;
  const uint32_t sum = Checksum(p.data(), covered);
  for (size_t i = 0; i < 4; ++i) p[covered + i] = static_cast<uint8_t>(sum >> (8 * i));
  return p;
}
// n must not exceed the packet's size, or the end iterator would point past the data.
Bytes FirstBytes(const Bytes& p, size_t n) { return Bytes(p.begin(), p.begin() + static_cast<long>(n)); }

// One line of a failure table. The result is what op returns, and messages holds, in order,
// exactly the texts shown while op runs; an empty list means the failure must be silent.
struct Row {
  const char* name;
  std::function<void(ScriptedPeer&)> script;  // after the greeting
  std::function<bool(FakeHostDocument&)> op;
  bool result;
  std::vector<std::string> messages;
  // Runs after the link has been dropped and the peer has finished, for rows that also look at the
  // lists, the last failure or the requests received.
  std::function<void(FakeHostDocument&, const ScriptedPeer&)> check = nullptr;
};

// Each row gets its own peer on a fresh address.
void RunRows(const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    peer.Greet();
    // The row's steps are added after the greeting and before Start, so Open always meets a peer
    // that greets properly and the misbehaviour begins with op.
    row.script(peer);
    peer.Start();
    FakeHostDocument doc;
    // Set before Open, so that the short limit already applies to the greeting.
    doc.link.SetWaits(kTestWaits);
    std::vector<std::string> texts;
    {
      RecordingMessages messages;
      // A failed assertion returns from RunRows, so the remaining rows of the table are skipped,
      // whereas a failed EXPECT lets them run.
      ASSERT_TRUE(doc.link.Open(HostAt(address)));
      EXPECT_EQ(row.op(doc), row.result);
      // Copied before Drop, which shows a message of its own about the closed connection that no
      // row lists.
      texts = messages.Texts();
      doc.link.Drop();
    }
    EXPECT_EQ(texts, row.messages);
    // Finish reports the peer's side of the row. An empty list means its script found nothing to
    // complain about, which makes each Expect in a row a check as well.
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
    if (row.check) row.check(doc, peer);
  }
}

// An add takes two exchanges: the rule goes out as kind 3 and, when 0x85 comes back, the link
// sends kind 8 and waits for 0x88.
bool Add(FakeHostDocument& doc) {
  const Bytes image = RuleImage(1);
  return doc.link.Transact(MakeRequest(kind::kAddRule, 1, 0, image.data(), image.size()));
}
bool DeleteThird(FakeHostDocument& doc) {
  return doc.link.Transact(MakeRequest(kind::kDeleteRule, 0, 3));
}
// Setting a policy has a single exchange, with 0x88 as its only good answer, so the later tables
// use it to exercise the code check through Transact.
bool Policy(FakeHostDocument& doc) {
  return doc.link.Transact(MakeRequest(kind::kSetPolicy, 0, 0x0204));
}
const char* const kProtocol = "Protocol not followed!";
}  // namespace

// ReceiveReply stays silent when the connection closes between packets or a checksum is wrong, and
// shows the protocol message when a packet is cut short. ExpectCode shows nothing in any of its
// failing rows; reporting is left to the operation that called it.
TEST(LinkAgainstPeer, ReceiveReplyAndExpectCode) {
  RunRows({
      {"closed", [](ScriptedPeer& p) { p.Close(); },
       [](FakeHostDocument& d) { Reply r; return d.link.ReceiveReply(r); }, false, {}},
      {"short then closed", [](ScriptedPeer& p) { p.Send(kShort).Close(); },
       [](FakeHostDocument& d) { Reply r; return d.link.ReceiveReply(r); }, false, {kProtocol}},
      {"bad checksum", [](ScriptedPeer& p) { p.Send(ScriptedPeer::BadChecksum(P(0x88))); },
       [](FakeHostDocument& d) { Reply r; return d.link.ReceiveReply(r); }, false, {}},
      {"fragmented reply",
       [](ScriptedPeer& p) { p.SendInPieces(P(0x84, 0x0184, 1, RuleImage(5)), 7); },
       [](FakeHostDocument& d) {
         Reply r;
         // 0x0184 is 388, so both bytes of the number must survive. Byte 7 of the image is the
         // last byte of the source address, the 5 given to RuleImage. The 83 bytes arrive in
         // twelve pieces.
         return d.link.ReceiveReply(r) && r.code == 0x84 && r.number == 388 &&
                r.payloadSize == 72 && (*r.payload)[7] == 5;
       },
       true, {}},
      {"two packets back to back are read one at a time",
       [](ScriptedPeer& p) {
         // 27 bytes and 11 bytes leave in one write. If the first read threw away what followed
         // its own packet, the code check would find nothing.
         Bytes both = P(0x87, 0, 1, Bytes(16, 1));
         const Bytes done = P(0x88);
         both.insert(both.end(), done.begin(), done.end());
         p.Send(both);
       },
       [](FakeHostDocument& d) {
         Reply r;
         return d.link.ReceiveReply(r) && r.code == 0x87 && d.link.ExpectCode(0x88);
       },
       true, {}},
      {"a packet cut short behind a whole one in the same write",
       [](ScriptedPeer& p) {
         Bytes both = P(0x88);
         const Bytes next = P(0x84, 0, 1, RuleImage(2));
         // Only 30 of the next packet's 83 bytes are sent. The whole packet in front must still be
         // accepted, and the message belongs to the second read alone.
         both.insert(both.end(), next.begin(), next.begin() + 30);
         p.Send(both).Close();
       },
       [](FakeHostDocument& d) {
         Reply r;
         return d.link.ExpectCode(0x88) && !d.link.ReceiveReply(r);
       },
       true, {kProtocol}},
      {"many replies in one write, the last split from the rest",
       [](ScriptedPeer& p) {
         Bytes all;
         // 300 packets of 27 bytes make 8,100 bytes in one write, so packets have to be put
         // together across reads of the socket.
         for (int i = 0; i < 300; ++i) {
           const Bytes one = P(0x87, static_cast<uint16_t>(i), 1, Bytes(16, static_cast<uint8_t>(i)));
           all.insert(all.end(), one.begin(), one.end());
         }
         const Bytes done = P(0x88);
         // The closing packet is split 6 and 5: its first part sits right behind the last entry,
         // and the rest follows as pieces of 2, 2 and 1 bytes.
         all.insert(all.end(), done.begin(), done.begin() + 6);
         p.Send(all).SendInPieces(Bytes(done.begin() + 6, done.end()), 2);
       },
       [](FakeHostDocument& d) {
         for (int i = 0; i < 300; ++i) {
           Reply r;
           // The number runs to 299 while the payload byte wraps at 256, so packet 299 carries 43.
           // Comparing both catches a lost or shifted packet.
           if (!d.link.ReceiveReply(r) || r.number != i || (*r.payload)[15] != static_cast<uint8_t>(i))
             return false;
         }
         return d.link.ExpectCode(0x88);
       },
       true, {}},
      {"code check: other code", [](ScriptedPeer& p) { p.Send(P(0x89)); },
       [](FakeHostDocument& d) { return d.link.ExpectCode(0x88); }, false, {}},
      {"code check: short", [](ScriptedPeer& p) { p.Send(kShort).Close(); },
       [](FakeHostDocument& d) { return d.link.ExpectCode(0x88); }, false, {}},
      {"code check ignores the checksum",
       [](ScriptedPeer& p) { p.Send(ScriptedPeer::BadChecksum(P(0x88))); },
       [](FakeHostDocument& d) { return d.link.ExpectCode(0x88); }, true, {}},
  });
}

// Where an add fails decides what is said. Before 0x85 a close, a bad checksum or an unknown code
// is silent and 0x89 gets the refusal text; after it, anything but the closing 0x88 is a protocol
// error. Policy and script requests have only the closing code, so a failure there is a protocol
// error at once.
TEST(LinkAgainstPeer, Transact) {
  RunRows({
      {"add: closed", [](ScriptedPeer& p) { p.Expect(3).Close(); }, Add, false, {}},
      {"add: short answer", [](ScriptedPeer& p) { p.Expect(3).Send(kShort).Close(); }, Add,
       false, {kProtocol}},
      {"add: bad checksum",
       [](ScriptedPeer& p) { p.Expect(3).Send(ScriptedPeer::BadChecksum(P(0x85))); }, Add,
       false, {}},
      {"add: refused", [](ScriptedPeer& p) { p.Expect(3).Send(P(0x89)); }, Add, false,
       {"Unable to ADD specified rule"}},
      {"add: other code", [](ScriptedPeer& p) { p.Expect(3).Send(P(0x86)); }, Add, false, {}},
      {"add: closing code wrong",
       [](ScriptedPeer& p) { p.Expect(3).Send(P(0x85)).Expect(8).Send(P(0x84)); }, Add, false,
       {kProtocol}},
      {"add: closed before the closing code",
       [](ScriptedPeer& p) { p.Expect(3).Send(P(0x85)).Expect(8).Close(); }, Add, false,
       {kProtocol}},
      {"add: short closing code",
       [](ScriptedPeer& p) { p.Expect(3).Send(P(0x85)).Expect(8).Send(kShort).Close(); }, Add,
       false, {kProtocol}},
      {"add: fragmented success",
       [](ScriptedPeer& p) {
         // The two 11-byte answers arrive as 3, 3, 3, 2 and as 5, 5, 1, so neither ever comes
         // whole in one piece.
         p.Expect(3).SendInPieces(P(0x85), 3).Expect(8).SendInPieces(P(0x88), 5);
       },
       Add, true, {},
       [](FakeHostDocument&, const ScriptedPeer& p) {
         // The second request is the kind 8 sent after the 0x85.
         ASSERT_EQ(p.Requests().size(), 2u);
         // 7 header bytes, 72 of the rule and 4 of checksum make 83, which is also the 0x53 in the
         // length byte. The image therefore lies from byte 7 up to, but not including, byte 79.
         EXPECT_EQ(p.Requests()[0].size(), 83u);
         EXPECT_EQ(p.Requests()[0][4], 0x53);
         EXPECT_EQ(p.Requests()[0][1], 1);
         EXPECT_EQ(Bytes(p.Requests()[0].begin() + 7, p.Requests()[0].begin() + 79),
                   RuleImage(1));
       }},
      {"delete: refused names the rule number",
       [](ScriptedPeer& p) { p.Expect(4).Send(P(0x89)); }, DeleteThird, false,
       {"Unable to DELETE rule number 3"},
       [](FakeHostDocument&, const ScriptedPeer& p) {
         ASSERT_EQ(p.Requests().size(), 1u);
         EXPECT_EQ(p.Requests()[0][6], 3);
         // A delete has no payload, so its length is the minimum of 11.
         EXPECT_EQ(p.Requests()[0][4], 0x0B);
       }},
      {"policy: success", [](ScriptedPeer& p) { p.Expect(5).Send(P(0x88)); }, Policy, true, {}},
      {"policy: other code", [](ScriptedPeer& p) { p.Expect(5).Send(P(0x89)); }, Policy, false,
       {kProtocol}},
      {"script: closed", [](ScriptedPeer& p) { p.Expect(12).Close(); },
       [](FakeHostDocument& d) { return d.link.Transact(MakeRequest(kind::kWriteScript, 0, 0)); },
       false, {kProtocol}},
  });
}

TEST(LinkAgainstPeer, DeleteAboveRule255IsNeverSent) {
  RunRows({
      {"rule 256 refused locally, connection kept",
       [](ScriptedPeer& p) { p.Expect(4).Send(P(0x85)).Expect(8).Send(P(0x88)); },
       [](FakeHostDocument& d) {
         // Rule numbers start at 1, and 255 is the largest that byte 6 of the request can hold.
         // 256 and 0 each give their message without anything being sent, and the link must stay
         // open for the delete of 255 that follows.
         if (d.link.DeleteRule(0, 256) != DeleteOutcome::kNotSent) return false;
         if (d.link.DeleteRule(0, 0) != DeleteOutcome::kNotSent) return false;
         if (!d.link.IsOpen()) return false;
         return d.link.DeleteRule(0, 255) == DeleteOutcome::kDeleted;
       },
       true, {"Unable to DELETE rule number 256", "Unable to DELETE rule number 0"},
       [](FakeHostDocument&, const ScriptedPeer& p) {
         // Two requests in all, the delete of 255 and the kind 8 after its 0x85, show that neither
         // refused number reached the peer.
         ASSERT_EQ(p.Requests().size(), 2u);
         EXPECT_EQ(p.Requests()[0][6], 255);
       }},
  });
}

TEST(LinkAgainstPeer, ListChain) {
  auto list = [](FakeHostDocument& d) {
    // The policy starts at 0x0100, so that a check can tell a policy taken from a reply, even
    // 0x0000, from one left alone.
    d.masq.SetPolicy(1, 0x0100);
    return d.link.ListChain(1, *d.masq.GetRuleList(1));
  };
  auto entries = [](size_t n) {
    return [n](FakeHostDocument& d, const ScriptedPeer&) {
      EXPECT_EQ(d.masq.GetRuleList(1)->Count(), n);
    };
  };
  // A 0x84 with flag 1 carries an entry, which the link answers with kind 8 to get the next. With
  // flag 0 the chain is empty, and the link sends kind 9 and waits for 0x88. Failing on the first
  // reply is silent if it is lost or damaged; later failures and unknown codes show the protocol
  // message.
  RunRows({
      {"closed", [](ScriptedPeer& p) { p.Expect(2).Close(); }, list, false, {}},
      {"first reply bad checksum",
       [](ScriptedPeer& p) { p.Expect(2).Send(ScriptedPeer::BadChecksum(P(0x84, 4, 1, RuleImage(1)))); },
       list, false, {}},
      {"closed after one entry",
       [](ScriptedPeer& p) { p.Expect(2).Send(P(0x84, 0x0204, 1, RuleImage(1))).Expect(8).Close(); },
       list, false, {kProtocol},
       [](FakeHostDocument& d, const ScriptedPeer&) {
         // A listing that breaks off is not rolled back: the entry already received stays in the
         // list.
         EXPECT_EQ(d.masq.GetRuleList(1)->Count(), 1u);
         EXPECT_EQ(d.masq.GetPolicy(1), 0x0204);  // taken before the failure
       }},
      {"other code", [](ScriptedPeer& p) { p.Expect(2).Send(P(0x83)); }, list, false,
       {kProtocol}, entries(0)},
      {"empty chain, wrong closing code",
       [](ScriptedPeer& p) { p.Expect(2).Send(P(0x84, 0)).Expect(9).Send(P(0x89)); }, list,
       false, {kProtocol}},
      {"empty chain", [](ScriptedPeer& p) { p.Expect(2).Send(P(0x84, 0x0000)).Expect(9).Send(P(0x88)); },
       list, true, {},
       [](FakeHostDocument& d, const ScriptedPeer& p) {
         EXPECT_EQ(d.masq.GetRuleList(1)->Count(), 0u);
         EXPECT_EQ(d.masq.GetPolicy(1), 0x0000);
         EXPECT_EQ(p.Requests()[0][1], 1);  // chain code
       }},
      {"three rules, policy from the first reply only",
       [](ScriptedPeer& p) {
         p.Expect(2);
         // Only the first reply carries 0x0004. The later ones carry 0x0100, so a link that took
         // the policy from each reply would end with the wrong one. The 20-byte pieces split each
         // entry into five.
         for (uint8_t n = 1; n <= 3; ++n)
           p.SendInPieces(P(0x84, n == 1 ? 0x0004 : 0x0100, 1, RuleImage(n)), 20).Expect(8);
         p.Send(P(0x88));
       },
       list, true, {},
       [](FakeHostDocument& d, const ScriptedPeer&) {
         const CRuleList& l = *d.masq.GetRuleList(1);
         ASSERT_EQ(l.Count(), 3u);
         // Rules must keep the order in which they came: the one at index 0 has source 10.0.0.1.
         for (uint8_t n = 1; n <= 3; ++n) EXPECT_EQ(l.At(n - 1u)->src[3], n);
         EXPECT_EQ(d.masq.GetPolicy(1), 0x0004);
       }},
      {"first reply done leaves the policy", [](ScriptedPeer& p) { p.Expect(2).Send(P(0x88)); },
       list, true, {},
       [](FakeHostDocument& d, const ScriptedPeer&) { EXPECT_EQ(d.masq.GetPolicy(1), 0x0100); }},
  });
}

TEST(LinkAgainstPeer, ListMasquerading) {
  FakeListBox box;
  auto masq = [&box](FakeHostDocument& d) {
    // The box is shared by all rows and filled anew for each. The row already there shows that a
    // listing appends and does not clear the box.
    box.rows = {"kept"};
    return d.link.ListMasquerading(box);
  };
  // Numbers are sent high byte first: 4, 1 is 1025 and 0x0B, 0xB8 is 3000. The text line orders
  // the fields differently, with port 80 last although it comes before 3000 here.
  const Bytes entry = {0, 2, 4, 1, 0, 80, 0x0B, 0xB8, 10, 0, 0, 5, 192, 0, 2, 1};
  const std::string line = "UDP\t10.0.0.5\t   1025\t    3000\t  192.0.2.1\t     80";
  RunRows({
      {"first reply lost", [](ScriptedPeer& p) { p.Expect(7).Close(); }, masq, false,
       {"You have lost the connection with host gateway"}},
      {"later reply lost",
       [&](ScriptedPeer& p) { p.Expect(7).Send(P(0x87, 0, 1, entry)).Expect(8).Close(); }, masq,
       false, {kProtocol},
       [&](FakeHostDocument&, const ScriptedPeer&) {
         EXPECT_EQ(box.rows, (std::vector<std::string>{"kept", line}));
       }},
      {"other code", [&](ScriptedPeer& p) { p.Expect(7).Send(P(0x84)); }, masq, false,
       {kProtocol}},
      {"empty table", [](ScriptedPeer& p) { p.Expect(7).Send(P(0x88)); }, masq, true, {},
       [&](FakeHostDocument&, const ScriptedPeer& p) {
         EXPECT_EQ(box.rows, std::vector<std::string>{"kept"});
         EXPECT_EQ(p.Requests()[0][1], 10);
       }},
      {"two entries appended",
       [&](ScriptedPeer& p) {
         // The same entry twice must give two lines; duplicates are not merged.
         p.Expect(7).Send(P(0x87, 0, 1, entry)).Expect(8).Send(P(0x87, 0, 1, entry)).Expect(8);
         p.Send(P(0x88));
       },
       masq, true, {},
       [&](FakeHostDocument&, const ScriptedPeer&) {
         EXPECT_EQ(box.rows, (std::vector<std::string>{"kept", line, line}));
       }},
  });
}

TEST(LinkAgainstPeer, DisconnectAndDrop) {
  RunRows({
      {"disconnect confirmed", [](ScriptedPeer& p) { p.Expect(10).Send(P(0x88)); },
       [](FakeHostDocument& d) { return d.link.Disconnect() && !d.link.IsOpen(); }, true, {}},
      {"disconnect not confirmed", [](ScriptedPeer& p) { p.Expect(10).Send(P(0x89)); },
       [](FakeHostDocument& d) { return d.link.Disconnect(); }, false, {kProtocol}},
  });
  // Drop sends nothing and names the host.
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Start();
  FakeHostDocument doc;
  // Differs from the name in the host record, so the message shows that Drop takes the name from
  // the document.
  doc.hostName = "fw.example";
  RecordingMessages messages;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  doc.link.Drop();
  EXPECT_FALSE(doc.link.IsOpen());
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Last(), "Server fw.example has closed connection");
  EXPECT_EQ(messages.Messages()[0].style, MsgStyle::OkStop);
  EXPECT_TRUE(peer.Finish().empty());
  // No request at all reached the peer, so Drop closes the connection without the kind 10 that
  // Disconnect sends.
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_TRUE(peer.ClientClosed());
}

// The bytes before the peer closes are no reply unless they are a whole
// packet, and a length byte cannot claim less than a header and checksum.
TEST(LinkAgainstPeer, OnlyWholePacketsAreReplies) {
  // A valid 11-byte packet that announces 40 bytes: the rest never comes.
  const Bytes cut = Announcing(P(0x88), 40);
  // The packet is complete and its checksum matches, so only the announced length of 10, one below
  // the minimum, can get it refused.
  const Bytes under = Announcing(P(0x88), 10);
  auto receive = [](FakeHostDocument& d) { Reply r; return d.link.ReceiveReply(r); };
  RunRows({
      {"cut short, then closed", [&](ScriptedPeer& p) { p.Send(cut).Close(); }, receive, false,
       {kProtocol},
       [](FakeHostDocument& d, const ScriptedPeer&) {
         EXPECT_EQ(d.link.LastFailure(), "the server closed the connection within a packet");
       }},
      {"rule entry cut short",
       [&](ScriptedPeer& p) { p.Send(FirstBytes(P(0x84, 4, 1, RuleImage(1)), 50)).Close(); },
       receive, false, {kProtocol}},
      {"code check: cut short", [&](ScriptedPeer& p) { p.Expect(5).Send(cut).Close(); }, Policy,
       false, {kProtocol}},
      {"length below 11", [&](ScriptedPeer& p) { p.Send(under); }, receive, false, {kProtocol}},
      {"code check: length below 11", [&](ScriptedPeer& p) { p.Expect(5).Send(under); }, Policy,
       false, {kProtocol}},
      // Read in one go with the entry before it, from the link's read buffer.
      {"length below 11 behind a whole entry",
       [&](ScriptedPeer& p) {
         Bytes both = P(0x84, 4, 1, RuleImage(1));
         both.insert(both.end(), under.begin(), under.end());
         // The link asks for the next entry with kind 8 even though the bad packet is already in
         // its buffer, so the peer has to expect that request.
         p.Expect(2).Send(both).Expect(8);
       },
       // Said by the read and by the listing it ended.
       [](FakeHostDocument& d) { return d.link.ListChain(1, *d.masq.GetRuleList(1)); }, false,
       {kProtocol, kProtocol},
       [](FakeHostDocument& d, const ScriptedPeer&) {
         EXPECT_EQ(d.link.LastFailure(), "the server sent a packet with a length below 11");
       }},
      {"login answer cut short",
       [&](ScriptedPeer& p) { p.Expect(1).Send(Announcing(P(0x82), 20)).Close(); },
       [](FakeHostDocument& d) { return d.link.Login("admin", "secret"); }, false, {kProtocol}},
  });
}

// A peer that stops answering ends the step it was on like any failed read,
// within the link's deadline.
TEST(LinkAgainstPeer, StalledPeerEndsInTheFailurePath) {
  auto list = [](FakeHostDocument& d) { return d.link.ListChain(1, *d.masq.GetRuleList(1)); };
  auto stalled = [](FakeHostDocument& d, const ScriptedPeer&) {
    // The 400 comes from kTestWaits, so this text must change together with that constant.
    EXPECT_EQ(d.link.LastFailure(), "no answer within 400 ms");
  };
  // None of these scripts closes the connection, so the time limit alone ends the wait. As with a
  // closed connection, a listing is silent when its first reply is missing and shows the protocol
  // message once an entry has come.
  RunRows({
      {"no reply", [](ScriptedPeer& p) { p.Expect(2); }, list, false, {}, stalled},
      {"five bytes of a reply",
       [](ScriptedPeer& p) { p.Expect(2).Send(FirstBytes(P(0x84, 4, 1, RuleImage(1)), 5)); },
       list, false, {}, stalled},
      {"stalls after an entry",
       [](ScriptedPeer& p) { p.Expect(2).Send(P(0x84, 4, 1, RuleImage(1))).Expect(8); }, list,
       false, {kProtocol}, stalled},
      {"login unanswered", [](ScriptedPeer& p) { p.Expect(1); },
       [](FakeHostDocument& d) { return d.link.Login("admin", "secret"); }, false, {kProtocol},
       stalled},
      {"closing code never comes", [](ScriptedPeer& p) { p.Expect(5); }, Policy, false,
       {kProtocol}, stalled},
  });
}

// A peer that answers a byte at a time is as late as one that does not
// answer: each reply must be whole within the limit, and a listing whose
// entries each come in time must still end within its own limit, which
// grows with the entries.
TEST(LinkAgainstPeer, TricklingPeerEndsInTheFailurePath) {
  using std::chrono::milliseconds;
  auto list = [](FakeHostDocument& d) { return d.link.ListChain(1, *d.masq.GetRuleList(1)); };
  auto failure = [](const std::string& text) {
    return [text](FakeHostDocument& d, const ScriptedPeer&) {
      // Only the start is compared, because the listing's limit that ends the text depends on how
      // many entries arrived.
      EXPECT_EQ(d.link.LastFailure().substr(0, text.size()), text);
    };
  };
  // Entries back to back, each 100 ms after the one before: every reply is
  // in time, the listing (400 ms + 40 ms per entry) is not.
  auto entries = [](uint8_t code, const Bytes& payload) {
    Bytes all;
    // Forty entries at 100 ms take about 4 seconds, while the limit after all forty would be 400 +
    // 40 * 40 = 2,000 ms. The listing should run out of time after roughly seven to nine entries.
    for (int n = 0; n < 40; ++n) {
      const Bytes e = P(code, 4, 1, payload);
      all.insert(all.end(), e.begin(), e.end());
    }
    return all;
  };
  const Bytes masqEntry(16, 1);
  const std::string late = "no answer within 400 ms";
  const std::string listingLate = "the listing did not end within ";
  RunRows({
      {"closing code a byte every 100 ms",
       [](ScriptedPeer& p) { p.Expect(5).SendInPieces(P(0x88), 1, milliseconds(100)); }, Policy,
       false, {kProtocol}, failure(late)},
      {"login answer a byte every 100 ms",
       [](ScriptedPeer& p) { p.Expect(1).SendInPieces(P(0x82), 1, milliseconds(100)); },
       [](FakeHostDocument& d) { return d.link.Login("admin", "secret"); }, false, {kProtocol},
       failure(late)},
      {"first entry ten bytes every 100 ms",
       [](ScriptedPeer& p) { p.Expect(2).SendInPieces(P(0x84, 4, 1, RuleImage(1)), 10,
                                                       milliseconds(100)); },
       list, false, {}, failure(late)},
      {"entries in time, the listing not",
       [&](ScriptedPeer& p) {
         // Pieces of 83 bytes match the size of one entry, so each piece is a whole reply; the
         // masquerading row uses 27 for the same reason.
         p.Expect(2).SendInPieces(entries(0x84, RuleImage(1)), 83, milliseconds(100));
       },
       list, false, {kProtocol},
       [&](FakeHostDocument& d, const ScriptedPeer& p) {
         failure(listingLate)(d, p);
         // The bounds are wide on purpose to tolerate a slow machine: some entries came in, but
         // not all forty.
         EXPECT_GE(d.masq.GetRuleList(1)->Count(), 2u);
         EXPECT_LT(d.masq.GetRuleList(1)->Count(), 40u);
       }},
      {"masquerading entries in time, the listing not",
       [&](ScriptedPeer& p) {
         p.Expect(7).SendInPieces(entries(0x87, masqEntry), 27, milliseconds(100));
       },
       [](FakeHostDocument& d) {
         FakeListBox box;
         return d.link.ListMasquerading(box);
       },
       false, {kProtocol}, failure(listingLate)},
  });
}

// RunRows cannot be used here, as it sends a greeting and requires Open to succeed. A greeting
// that is late or incomplete shows the reason to the user, while a peer that closes first leaves
// it in LastFailure only.
TEST(LinkAgainstPeer, HostThatNeverGreetsIsUnreachable) {
  struct GreetRow {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    std::vector<std::string> messages;
    std::string failure;
  };
  const std::vector<GreetRow> rows = {
      {"accepts and says nothing", [](ScriptedPeer&) {},
       {"Unable to connect to host\ngateway: no answer within 400 ms"}, "no answer within 400 ms"},
      {"half a greeting", [](ScriptedPeer& p) { p.Send(FirstBytes(P(0x81), 6)); },
       {"Unable to connect to host\ngateway: no answer within 400 ms"}, "no answer within 400 ms"},
      {"closes without a greeting", [](ScriptedPeer& p) { p.Close(); }, {},
       "the server closed the connection"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    rows[i].script(peer);
    peer.Start();
    FakeHostDocument doc;
    doc.link.SetWaits(kTestWaits);
    RecordingMessages messages;
    EXPECT_FALSE(doc.link.Open(HostAt(address)));
    EXPECT_FALSE(doc.link.IsOpen());
    EXPECT_EQ(messages.Texts(), rows[i].messages);
    EXPECT_EQ(doc.link.LastFailure(), rows[i].failure);
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
  }
}

// However many entries a server sends, a listing ends after 65,535 of them.
TEST(LinkAgainstPeer, ListingsEndAfter65535Entries) {
  auto flood = [](uint8_t code, const Bytes& payload, size_t count) {
    // Captures by value, because the returned script runs after flood's own parameters are gone.
    return [=](ScriptedPeer& p) {
      p.Expect(code == 0x84 ? 2 : 7);
      const Bytes entry = P(code, 4, 1, payload);
      // Each of the allowed entries is still followed by a request for the next. The extra entry
      // sent after the loop is the one over the limit that must end the listing.
      for (size_t n = 0; n < count; ++n) p.Send(entry).Expect(8);
      p.Send(entry);
    };
  };
  // Lives outside the row so that its check can count the lines after the operation has returned.
  FakeListBox box;
  const size_t most = CFirewallLink::kMaxListEntries;
  RunRows({
      {"chain", flood(0x84, RuleImage(1), most),
       [](FakeHostDocument& d) { return d.link.ListChain(1, *d.masq.GetRuleList(1)); }, false,
       {kProtocol},
       [&](FakeHostDocument& d, const ScriptedPeer&) {
         // The entries up to the limit are kept, and the one beyond it is not added.
         EXPECT_EQ(d.masq.GetRuleList(1)->Count(), most);
       }},
      {"masquerading", flood(0x87, Bytes(16, 1), most),
       [&](FakeHostDocument& d) { return d.link.ListMasquerading(box); }, false, {kProtocol},
       [&](FakeHostDocument&, const ScriptedPeer&) { EXPECT_EQ(box.rows.size(), most); }},
  });
}
