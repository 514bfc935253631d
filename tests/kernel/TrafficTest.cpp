// Real packets through the gateway meet the rules a client installed; each
// packet's expected fate comes from the client's own packet matcher.
#include <arpa/inet.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "Gateway.h"
#include "Traffic.h"
#include "model/RuleMatcher.h"
#include "proto/RuleSupport.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
// A converted packet counts as passed: masquerading changes its source, not whether it arrives.
// The return after the switch serves values outside the enumeration.
Fate FateOf(RuleAction a) {
  switch (a) {
    case RuleAction::kAccept:
    case RuleAction::kConvert: return Fate::kPassed;
    case RuleAction::kReject: return Fate::kRefused;
    case RuleAction::kBlock: return Fate::kDropped;
  }
  return Fate::kDropped;
}

IPv4 Address(const char* text) {
  IPv4 a{};
  inet_pton(AF_INET, text, a.data());
  return a;
}

// A srcPort of 0 goes to the matcher as it is, whereas TcpFate then lets the kernel choose a port.
// Cases that depend on the source port must therefore name a real one.
Packet TcpPacket(uint16_t srcPort, uint16_t dstPort) {
  Packet p;
  p.protocol = ipproto::kTcp;
  p.src = Address(Topology::kInside);
  p.srcPort = srcPort;
  p.dst = Address(Topology::kOutside);
  p.dstPort = dstPort;
  return p;
}

const uint16_t kTcp = protocol::kTcp;

// The rules are stateless: under a block or reject policy the outside
// host's answers need a rule of their own, as on any stateless firewall.
RuleEntry RepliesFromOutside() {
  RuleEntry e = RuleEntry::NewRule();
  e.flags = kTcp | action::kAccept;
  e.src = Address(Topology::kOutside);
  // All 32 bits are compared, so this accepts the outside host alone. No ports are set, since
  // replies go to whatever port the client used.
  e.srcMask = {255, 255, 255, 255};
  return e;
}
}  // namespace

class Traffic : public GatewayTest {};

// Compares three views of each case: the fate written in the table, the verdict of the client's
// matcher on the same rules, and what a real connection met. The matcher is held to the table
// first, then the kernel to the matcher, so a failure shows which side went astray.
TEST_F(Traffic, ForwardedPacketsMeetTheirRule) {
  RuleEntry fromInside = PortRule(kTcp | action::kAccept, {8001});
  fromInside.src = Address("10.9.1.0");
  fromInside.srcMask = Address("255.255.255.0");
  RuleEntry oddMask = PortRule(kTcp | action::kAccept, {8006});
  oddMask.dst = Address("10.0.2.2");  // matches 10.9.2.2 under 255.0.255.255
  oddMask.dstMask = Address("255.0.255.255");
  // The inside host is not in 10.9.3.x, so a connection to 8007 passes this rule by and falls to
  // the block policy. Its counter is expected to stay at 0 further down.
  RuleEntry otherSource = PortRule(kTcp | action::kAccept, {8007});
  otherSource.src = Address("10.9.3.0");
  otherSource.srcMask = Address("255.255.255.0");
  RuleEntry srcRange = PortRule(kTcp | action::kAccept, {8008});
  // ports holds the source ports first, then the destination ports. With counts 2 and 1, and the
  // flag making the source pair a range, this reads as 41000 to 41010 towards 8008: 41005 matches
  // and 41011 does not.
  srcRange.srcPortCount = 2;
  srcRange.dstPortCount = 1;
  srcRange.ports = {41000, 41010, 8008};
  srcRange.flags |= ruleflag::kSrcRange;
  const std::vector<RuleEntry> rules = {
      fromInside,
      PortRule(kTcp | action::kBlock, {8002}),
      PortRule(kTcp | action::kAccept, {8003, 8004}),
      PortRule(kTcp | action::kAccept, {8010, 8020}, true),
      PortRule(kTcp | action::kReject, {8005}),
      oddMask,
      otherSource,
      srcRange,
      RepliesFromOutside(),
  };
  // Added in the order of the vector, so that listed[i] below is the kernel's view of rules[i].
  // Inserting a rule in the middle shifts the indexes used for the counters.
  for (const RuleEntry& e : rules) ASSERT_TRUE(AddRule(chain::kForward, e)) << daemon->Log();
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock)) << daemon->Log();

  const struct {
    uint16_t srcPort, dstPort;
    Fate expected;
  } cases[] = {
      {0, 8001, Fate::kPassed},      {0, 8002, Fate::kDropped},     {0, 8003, Fate::kPassed},
      {0, 8004, Fate::kPassed},      {0, 8005, Fate::kRefused},     {0, 8010, Fate::kPassed},
      {0, 8015, Fate::kPassed},      {0, 8020, Fate::kPassed},      {0, 8009, Fate::kDropped},
      {0, 8021, Fate::kDropped},     {0, 8006, Fate::kPassed},      {0, 8007, Fate::kDropped},
      {41005, 8008, Fate::kPassed},  {41011, 8008, Fate::kDropped},
  };
  for (const auto& c : cases) {
    // There is a listener even for ports that should be dropped or refused. Without one the
    // outside host itself would refuse the connection, and the reject rule for 8005 would seem to
    // work when it did not.
    TcpServer server(net.outside, Topology::kOutside, c.dstPort);
    ASSERT_TRUE(server.ok());
    const MatchResult m =
        MatchPacket(chain::kForward, rules, action::kBlock, TcpPacket(c.srcPort, c.dstPort));
    ASSERT_NE(m.kind, MatchResult::Kind::kRefused) << c.dstPort;
    EXPECT_STREQ(FateName(FateOf(m.action)), FateName(c.expected)) << "matcher, port " << c.dstPort;
    const Fate seen = TcpFate(net.inside, Topology::kOutside, c.dstPort, c.srcPort);
    EXPECT_STREQ(FateName(seen), FateName(FateOf(m.action))) << "port " << c.dstPort;
    if (seen == Fate::kPassed) {
      const auto peer = server.AcceptPeer();
      ASSERT_TRUE(peer);
      EXPECT_EQ(Dotted(*peer), Topology::kInside) << "accepted flows are not masqueraded";
    }
  }

  // Counters are the kernel's: they grew for the rules that met packets.
  const auto listed = List(chain::kForward);
  ASSERT_EQ(listed.size(), rules.size());
  EXPECT_GT(listed[0].packetCount, 0u);
  EXPECT_GT(listed[0].byteCount, 0u);
  // Index 3 is the range 8010 to 8020. The connections to 8010, 8015 and 8020 each bring at least
  // one packet, so the count must be 3 or more; 8009 and 8021 lie just outside.
  EXPECT_GT(listed[3].packetCount, 2u);  // three connections met the range
  EXPECT_EQ(listed[6].packetCount, 0u);
}

// The packets and bytes nft shows for the daemon's rule on a line holding
// match, or -1 for both when there is none.
std::pair<long long, long long> NftCounter(const std::string& table, const std::string& match) {
  // Takes the first line that holds both match and a counter. Scanning starts at the counter text,
  // so numbers earlier in the line, such as ports, are not picked up: " counter packets 5 bytes
  // 300" gives {5, 300}.
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" counter packets ");
    if (line.find(match) == std::string::npos || at == std::string::npos) continue;
    long long packets = -1, bytes = -1;
    std::sscanf(line.c_str() + at, " counter packets %lld bytes %lld", &packets, &bytes);
    return {packets, bytes};
  }
  return {-1, -1};
}

// Listings of a table that holds exactly the daemon's firewall read only the
// chain's counters; each must be the kernel's of that moment, connection
// after connection, for a rule added since too.
TEST_F(Traffic, EveryListingHoldsTheKernelsCountersOfTheMoment) {
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {8201})));
  ASSERT_TRUE(AddRule(chain::kForward, RepliesFromOutside()));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  // Both listeners are open from the start, although the rule for 8202 is added only after the
  // rounds on 8201.
  TcpServer first(net.outside, Topology::kOutside, 8201), added(net.outside, Topology::kOutside, 8202);
  ASSERT_TRUE(first.ok() && added.ok());
  // Between two equal readings of nft nothing moved: the listing taken
  // between them must hold exactly those counters. The rule's packets so far.
  const auto listedAsKernel = [&](size_t index, const std::string& match, size_t rules) {
    // Packets of a connection being closed may still arrive and move the counters between the two
    // readings. Such an attempt proves nothing and is repeated, at most 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const auto before = NftCounter(KernelTable(), match);
      const auto listed = List(chain::kForward);
      const auto after = NftCounter(KernelTable(), match);
      EXPECT_EQ(listed.size(), rules);
      // A listing of the wrong size would make the index invalid, and a count of 0 or -1 means
      // that the rule met nothing or was not found. Repeating helps neither; the 0 returned makes
      // the caller's comparison fail.
      if (listed.size() != rules || before.first <= 0) return 0ll;
      if (before != after) continue;
      EXPECT_EQ(listed[index].packetCount, static_cast<uint64_t>(before.first)) << match;
      EXPECT_EQ(listed[index].byteCount, static_cast<uint64_t>(before.second)) << match;
      return before.first;
    }
    ADD_FAILURE() << "the counters never stood still";
    return 0ll;
  };
  long long seen = 0;
  for (int round = 0; round < 3; ++round) {
    ASSERT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8201)), "passed");
    ASSERT_TRUE(first.AcceptPeer());
    const long long now = listedAsKernel(0, "dport 8201", 2);
    // Each round opens a new connection, so the count must rise strictly. A listing that repeated
    // older counters would already differ from nft's figures inside the lambda.
    EXPECT_GT(now, seen) << "round " << round;
    seen = now;
  }
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {8202})));
  ASSERT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8202)), "passed");
  ASSERT_TRUE(added.AcceptPeer());
  // The new rule is third in the chain, after the rule for 8201 and the one for replies, hence
  // index 2 and a size of 3.
  EXPECT_GT(listedAsKernel(2, "dport 8202", 3), 0);
  // No new connection went to 8201 since the last round, so its count may stand still, but adding
  // a rule must not set it back.
  EXPECT_GE(listedAsKernel(0, "dport 8201", 3), seen);
}

TEST_F(Traffic, PolicyRejectRefusesAndCountersStartFromTheEntry) {
  RuleEntry seeded = PortRule(kTcp | action::kAccept, {8101});
  // A rule may arrive with counters already running. The kernel has to count on from 1000 and
  // 50000, which the strict comparisons below show once a connection has met the rule.
  seeded.packetCount = 1000;
  seeded.byteCount = 50000;
  ASSERT_TRUE(AddRule(chain::kForward, seeded));
  ASSERT_TRUE(AddRule(chain::kForward, RepliesFromOutside()));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kReject));
  // Both ports get a listener, so the refusal on 8102 is the policy's doing and not that of an
  // unused port.
  TcpServer open(net.outside, Topology::kOutside, 8101), closed(net.outside, Topology::kOutside, 8102);
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8101)), "passed");
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8102)), "refused");
  uint16_t policy = 0;
  const auto listed = List(chain::kForward, &policy);
  EXPECT_EQ(policy, action::kReject);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_GT(listed[0].packetCount, 1000u);
  EXPECT_GT(listed[0].byteCount, 50000u);
  // Everything but the counters comes back as sent.
  RuleEntry back = listed[0];
  // The counters have grown by now; putting the seeds back lets one comparison cover all the other
  // fields.
  back.packetCount = seeded.packetCount;
  back.byteCount = seeded.byteCount;
  EXPECT_EQ(back, seeded);
}

TEST_F(Traffic, ConvertMasqueradesAndTheFlowIsListed) {
  // No rule for replies is added here. The answers to a converted connection come back even under
  // the block policy, which is why the connection passes.
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kConvert, {8201})));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  TcpServer server(net.outside, Topology::kOutside, 8201);
  // The source port is fixed at 42001 so that the expected row of the listing can be written out.
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8201, 42001)), "passed");
  const auto peer = server.AcceptPeer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(Dotted(*peer), Topology::kGatewayOutside) << "the flow is masqueraded";
  // The row gives the inside address and port, the port the flow was given on the way out, then
  // the destination and its port. The middle port is the one the server saw, so it is read from
  // the accepted peer.
  const std::string line = std::string("TCP\t") + Topology::kInside + "\t   42001\t    " +
                           std::to_string(ntohs(peer->sin_port)) + "\t  " + Topology::kOutside +
                           "\t     8201";
  const auto rows = Masquerading();
  EXPECT_NE(std::find(rows.begin(), rows.end(), line), rows.end())
      << line << "\nlisted:\n" << ::testing::PrintToString(rows);
  // Without a convert, a block policy lets no reply back.
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8202)), "dropped");
}

TEST_F(Traffic, ConvertPolicyMasqueradesWhatNoRuleMet) {
  // 8301 meets this rule and keeps the inside address. 8302 meets none, falls to the convert
  // policy and shows up with the gateway's outside address.
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {8301})));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kConvert));
  for (const uint16_t port : {uint16_t{8301}, uint16_t{8302}}) {
    TcpServer server(net.outside, Topology::kOutside, port);
    EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, port)), "passed");
    const auto peer = server.AcceptPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(Dotted(*peer), port == 8301 ? Topology::kInside : Topology::kGatewayOutside) << port;
  }
}

TEST_F(Traffic, TosRuleSetsTheDscpAndKeepsEcn) {
  RuleEntry dscp = PortRule(protocol::kUdp | action::kAccept, {8401});
  // The new TOS is (old & tosAnd) ^ tosXor. The and keeps the two low ECN bits, and 46 << 2 is
  // 0xB8: 0x00 becomes 0xB8, and 0x11 is cut to 0x01 and becomes 0xB9. The rule for 8402 sets
  // neither field, so 0x10 arrives unchanged.
  dscp.tosAnd = 0x03;
  dscp.tosXor = 46 << 2;
  ASSERT_TRUE(AddRule(chain::kForward, dscp));
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(protocol::kUdp | action::kAccept, {8402})));
  const struct {
    uint16_t port;
    uint8_t sent, received;
  } cases[] = {{8401, 0x00, 0xB8}, {8401, 0x11, 0xB9}, {8402, 0x10, 0x10}};
  for (const auto& c : cases) {
    UdpReceiver receiver(net.outside, Topology::kOutside, c.port);
    ASSERT_TRUE(receiver.ok());
    ASSERT_TRUE(SendUdp(net.inside, Topology::kOutside, c.port, c.sent));
    // A datagram that never came reads as 0xFF, a value no case expects, so a loss fails the
    // comparison.
    EXPECT_EQ(receiver.ReceiveTos().value_or(0xFF), c.received) << c.port << " " << int{c.sent};
  }
}

TEST_F(Traffic, UnexpressibleRulesAreRefusedAndNothingIsInstalled) {
  RuleEntry via = PortRule(kTcp | action::kAccept, {80});
  via.via = 0x0100000A;
  const struct {
    uint16_t chain;
    RuleEntry entry;
  } cases[] = {
      {chain::kInput, PortRule(action::kAccept, {80})},               // ports, all protocols
      {chain::kInput, PortRule(protocol::kIcmp | action::kAccept, {8})},
      {chain::kOutput, PortRule(kTcp | action::kConvert, {80})},
      {chain::kForward, via},
      {chain::kForward, PortRule(kTcp | action::kAccept, {8088, 8090, 8092}, true)},  // "8088,8090,8092"
  };
  const std::string before = KernelTable();
  for (const auto& c : cases) {
    // Each case has a connection of its own, so none runs on a link that an earlier refusal has
    // touched.
    FakeHostDocument other;
    ASSERT_TRUE(Connect(other));
    EXPECT_FALSE(AddRule(c.chain, c.entry, &other));
  }
  // Compares the whole table as text: a refused rule may leave no trace, not even a partly built
  // one.
  EXPECT_EQ(KernelTable(), before);
  // One message for each of the five cases; the number has to follow when a case is added or
  // removed.
  EXPECT_EQ(messages.Texts(), std::vector<std::string>(5, "Unable to ADD specified rule"));
  for (const char* why : {"ports need protocol tcp or udp, not icmp",
                          "the destination port range lists 3 ports; a range has exactly two"})
    EXPECT_NE(daemon->Log().find(why), std::string::npos) << why << "\n" << daemon->Log();
}
}  // namespace kerneltest
