// The three chains' policies hold for IPv6 too, in table ip6 corvane, and
// the gateway keeps its links under an input policy of block; with ipv6 off
// the daemon keeps no ip6 table.
#include <fstream>
#include <sstream>

#include "Gateway.h"
#include "Traffic.h"
#include "link/CFirewallLink.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
bool Ping6(const NetNs& from, const char* to, std::string* said = nullptr) {
  return RunIn(from, {"ping", "-6", "-n", "-c", "1", "-W", "1", to}, said);
}
}  // namespace

class Ipv6 : public GatewayTest {
 protected:
  // New links take about a second before IPv6 neighbour discovery answers;
  // once it has, the tests' packets need no long waits.
  void SetUp() override {
    GatewayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i)
      ready = RunIn(net.inside, {"ping", "-6", "-n", "-q", "-c", "1", "-W", "2", Topology::kOutside6});
    ASSERT_TRUE(ready) << "no IPv6 between the inside and the outside host";
  }
  std::string Ip6Table() {
    std::string out;
    if (!RunIn(net.gateway, {"nft", "list", "table", "ip6", "corvane"}, &out)) return {};
    return out;
  }
};

TEST_F(Ipv6, TcpAndIcmpv6ThroughTheGatewayMeetTheForwardPolicy) {
  // Linux TCP over IPv6 takes the first ICMPv6 error to a SYN as soft and
  // fails only at the retransmission, a second later: a reject shows in
  // ping's answer, and a TCP attempt does not pass.
  const struct {
    uint16_t policy;
    bool tcpPasses;
    const char* pingSays;
  } cases[] = {
      {action::kBlock, false, " 0 received, 100% packet loss"},
      {action::kAccept, true, " 1 received"},
      {action::kReject, false, "Destination unreachable: Port unreachable"},
      {action::kConvert, true, " 1 received"},  // accepted; nothing is masqueraded over IPv6
  };
  uint16_t port = 8601;
  for (const auto& c : cases) {
    ASSERT_TRUE(SetPolicy(chain::kForward, c.policy)) << daemon->Log();
    TcpServer server(net.outside, Topology::kOutside6, port);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(TcpFate(net.inside, Topology::kOutside6, port++) == Fate::kPassed, c.tcpPasses)
        << ActionName(c.policy) << "\n" << Ip6Table();
    std::string said;
    Ping6(net.inside, Topology::kOutside6, &said);
    EXPECT_NE(said.find(c.pingSays), std::string::npos) << ActionName(c.policy) << ": " << said;
  }
  EXPECT_NE(daemon->Log().find("IPv6: the chains' policies hold in table ip6 corvane"),
            std::string::npos)
      << daemon->Log();

  // The saved ruleset holds the ip6 table as well.
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0))) << daemon->Log();
  doc.link.Drop();
  ASSERT_EQ(daemon->Stop(), 0);
  std::string out;
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "flush", "ruleset"}, &out)) << out;
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "-f", daemon->Dir() + "/state.nft"}, &out)) << out;
  EXPECT_NE(Ip6Table().find("hook forward priority filter; policy drop;"), std::string::npos)
      << Ip6Table();
  EXPECT_FALSE(Ping6(net.inside, Topology::kOutside6));
}

TEST_F(Ipv6, NeighbourDiscoveryStillWorksUnderAnInputPolicyOfBlock) {
  // The client's session over IPv4 keeps its way in and out.
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(protocol::kTcp | action::kAccept, {9500})));
  RuleEntry replies = PortRule(protocol::kTcp | action::kAccept, {9500});
  replies.srcPortCount = 1;
  replies.dstPortCount = 0;
  ASSERT_TRUE(AddRule(chain::kOutput, replies));
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kBlock)) << daemon->Log();
  ASSERT_TRUE(SetPolicy(chain::kOutput, action::kBlock)) << daemon->Log();
  ASSERT_TRUE(Settled());
  // The neighbours are forgotten: reaching the outside host needs neighbour
  // discovery with the gateway on both links again.
  for (const NetNs* ns : {&net.inside, &net.gateway, &net.outside}) {
    std::string out;
    ASSERT_TRUE(RunIn(*ns, {"ip", "-6", "neigh", "flush", "all"}, &out)) << out;
  }
  TcpServer server(net.outside, Topology::kOutside6, 8701);
  ASSERT_TRUE(server.ok());
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside6, 8701)), "passed");
  EXPECT_TRUE(Ping6(net.inside, Topology::kOutside6)) << "forwarded, the forward policy is accept";
  // The gateway itself stays closed to IPv6.
  TcpServer local(net.gateway, Topology::kGatewayInside6, 8702);
  ASSERT_TRUE(local.ok());
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kGatewayInside6, 8702)), "dropped");
  EXPECT_FALSE(Ping6(net.inside, Topology::kGatewayInside6));
}

TEST_F(Ipv6, OffKeepsNoIp6Table) {
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  ASSERT_NE(Ip6Table(), "");
  doc.link.Drop();
  ASSERT_EQ(daemon->Stop(), 0);
  daemon->Options().extraArgs.insert(daemon->Options().extraArgs.end(), {"--ipv6", "off"});
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_TRUE(daemon->WaitForLog("IPv6: off; corvaned filters no IPv6 packet")) << daemon->Log();
  EXPECT_EQ(Ip6Table(), "") << "the one left from before is removed";
  TcpServer server(net.outside, Topology::kOutside6, 8801);
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside6, 8801)), "passed");
  TcpServer server4(net.outside, Topology::kOutside, 8801);
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 8801)), "dropped");
}
}  // namespace kerneltest
