/*
 * Builds the three-namespace network, starts the daemon in the gateway and logs a client in from
 * the inside host, so each test begins with an open session. Changes and listings travel over that
 * client's link, while KernelTable() asks nft directly, which lets a test compare what the daemon
 * says with what the kernel holds. Where a process or socket is created decides its network, so
 * those steps run under InNs. SetUp() must finish before the other helpers are used.
 */
#include "Gateway.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "link/CFirewallLink.h"
#include "proto/Packet.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
HostRecord Host(const char* address) {
  HostRecord host;
  host.officialName = "gateway";
  IPv4 a{};
  inet_pton(AF_INET, address, a.data());
  host.addresses.push_back(a);
  return host;
}
}  // namespace

std::string WholeSeconds(const std::string& text) {
  static const std::regex tenths(R"((after [0-9]+)\.[0-9] s)");
  return std::regex_replace(text, tenths, "$1 s");
}

// The destination ports go in from index 0, which fits an entry without source ports; Ipv6Test
// turns the same slot into a source port by swapping the two counts. The list must not be longer
// than e.ports.
RuleEntry PortRule(uint16_t flags, std::initializer_list<uint16_t> dstPorts, bool range) {
  RuleEntry e = RuleEntry::NewRule();
  e.flags = flags | (range ? ruleflag::kDstRange : 0);
  size_t i = 0;
  for (uint16_t p : dstPorts) e.ports[i++] = p;
  e.dstPortCount = static_cast<uint16_t>(dstPorts.size());
  return e;
}

void GatewayTest::SetUp() {
  // The skip returns before the daemon exists, and gtest still calls TearDown(), hence the null
  // check there.
  if (!NamespacesAvailable()) GTEST_SKIP() << "no network namespaces: kernel backend not tested";
  std::string error;
  ASSERT_TRUE(net.Build(error)) << error;
  daemon = std::make_unique<testing_support::TestDaemon>(Topology::kGatewayInside);
  daemon->Options().allow = "10.9.1.0/24";
  daemon->Options().extraArgs = {"--backend", "kernel", "--runtime-dir", daemon->Dir(),
                                 "--confirm-seconds", ConfirmSeconds()};
  // Runs after the defaults are set, so an override can replace or extend them.
  Configure(daemon->Options());
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  ASSERT_TRUE(Connect(doc)) << daemon->Log();
}

void GatewayTest::TearDown() {
  if (doc.link.IsOpen()) doc.link.Drop();
  if (daemon) daemon->Stop();
}

namespace {
bool WaitForFile(const std::string& path, bool present) {
  // At most 1000 looks 5 ms apart, about 5 s.
  for (int i = 0; i < 1000; ++i) {
    if ((access(path.c_str(), F_OK) == 0) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
}  // namespace

bool GatewayTest::Settled() const { return WaitForFile(PreviousPath(), false); }
bool GatewayTest::OnProbation() const { return WaitForFile(PreviousPath(), true); }

std::vector<uint16_t> GatewayTest::ClientPorts() {
  InNs in(net.inside);
  // thread-self, because InNs moves only the calling thread and not the whole process.
  std::ifstream tcp("/proc/thread-self/net/tcp");
  std::vector<uint16_t> ports;
  std::string line;
  std::getline(tcp, line);  // heading
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // 10.9.1.1:9500 as the kernel prints it; 01: established.
    if (remote == "0101090A:251C" && state == "01")
      ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
  }
  return ports;
}

bool GatewayTest::StartDaemon() {
  InNs in(net.gateway);
  return daemon->Start();
}

bool GatewayTest::Connect(FakeHostDocument& d) {
  InNs in(net.inside);
  d.link.ConfirmOverNewConnection(ByToken());
  return d.link.Open(Host(Topology::kGatewayInside)) &&
         d.link.Login(daemon->User(), daemon->Password());
}

bool GatewayTest::AddRule(uint16_t chain, const RuleEntry& e, FakeHostDocument* d) {
  uint8_t image[RuleEntry::kWireSize];
  e.ToWire(image);
  return (d ? d : &doc)->link.Transact(
      MakeRequest(kind::kAddRule, static_cast<uint8_t>(chain), 0, image, sizeof image));
}

bool GatewayTest::SetPolicy(uint16_t chain, uint16_t policy, FakeHostDocument* d) {
  return (d ? d : &doc)->link.Transact(
      MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(chain), policy));
}

std::vector<RuleEntry> GatewayTest::List(uint16_t chain, uint16_t* policy) {
  CRuleList list;
  EXPECT_TRUE(doc.link.ListChain(chain, list)) << daemon->Log();
  if (policy) *policy = doc.masq.GetPolicy(chain);
  std::vector<RuleEntry> out;
  // Copies the entries, since the list goes away on return.
  for (const auto& e : list) out.push_back(*e);
  return out;
}

std::vector<std::string> GatewayTest::Masquerading() {
  FakeListBox box;
  EXPECT_TRUE(doc.link.ListMasquerading(box)) << daemon->Log();
  return box.rows;
}

bool GatewayTest::KernelShows(const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (KernelTable().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string GatewayTest::KernelTable() {
  std::string out;
  // An nft failure of whatever kind also reads as "", not only a missing table.
  if (!RunIn(net.gateway, {"nft", "list", "table", "ip", "corvane"}, &out)) return {};
  return out;
}
}  // namespace kerneltest
