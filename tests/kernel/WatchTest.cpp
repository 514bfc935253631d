// Someone else's change to the daemon's table, made at once after a commit
// or with no client connected, is found from the kernel's change events and
// undone without any request; packets meet the daemon's firewall again, and
// the saved ruleset never holds what the daemon did not install.
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Gateway.h"
#include "Traffic.h"
#include "link/CFirewallLink.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
const uint16_t kTcp = protocol::kTcp;

// Polls until done() holds; bounded, so that a machine under load has time.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

class Watch : public GatewayTest {
 protected:
  // forward, policy accept: 8082 blocked, everything else passes.
  void SetUp() override {
    GatewayTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kBlock, {8082})));
    ASSERT_TRUE(Settled());
  }
  Fate To(uint16_t port) {
    TcpServer server(net.outside, Topology::kOutside, port);
    return TcpFate(net.inside, Topology::kOutside, port);
  }
  bool Outside(const std::vector<std::string>& command) {
    std::string out;
    const bool ok = RunIn(net.gateway, command, &out);
    EXPECT_TRUE(ok) << out;
    return ok;
  }
  // The daemon's firewall holds again: 8081 passes, 8082 is dropped, and
  // the kernel's table shows nothing of the outside change.
  void ExpectTheDaemonsFirewall(const char* what, const char* trace) {
    EXPECT_TRUE(Eventually([&] { return KernelTable().find(trace) == std::string::npos &&
                                        KernelTable().find("8082") != std::string::npos; }))
        << what << "\n" << KernelTable() << daemon->Log();
    EXPECT_STREQ(FateName(To(8081)), "passed") << what;
    EXPECT_STREQ(FateName(To(8082)), "dropped") << what;
  }
  std::string SavedRuleset() {
    EXPECT_TRUE(doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0))) << daemon->Log();
    return ReadFile(daemon->Dir() + "/state.nft");
  }
};

TEST_F(Watch, ChangesRightAfterACommitAreUndoneAndNeverSaved) {
  const struct {
    const char* name;
    std::vector<std::string> command;
    const char* trace;  // what the change leaves in a listing
  } cases[] = {
      {"a rule inserted in a base chain",
       {"nft", "insert", "rule", "ip", "corvane", "forward", "tcp", "dport", "8081", "drop"},
       "dport 8081 drop"},
      {"a foreign chain in the table",
       {"nft", "add", "chain", "ip", "corvane", "sneak",
        "{ type filter hook forward priority -5; policy drop; }"},
       "sneak"},
  };
  uint16_t port = 9001;
  for (const auto& c : cases) {
    // A commit, and the outside change on its heels: the daemon has not
    // listed its table since.
    ASSERT_TRUE(AddRule(chain::kOutput, PortRule(kTcp | action::kAccept, {port++})));
    ASSERT_TRUE(Outside(c.command)) << c.name;
    EXPECT_EQ(SavedRuleset().find(c.trace), std::string::npos) << c.name << " saved";
    ExpectTheDaemonsFirewall(c.name, c.trace);
  }
  EXPECT_NE(daemon->Log().find("was changed outside corvaned"), std::string::npos) << daemon->Log();
  EXPECT_NE(daemon->Log().find(", by nft["), std::string::npos) << daemon->Log();
}

TEST_F(Watch, AChangedExpressionUnderTheDaemonsCommentIsFound) {
  // The block rule keeps its comment (the entry's bytes) but now drops 8081.
  std::string out;
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "-j", "-a", "list", "chain", "ip", "corvane", "forward_rules"}, &out));
  const auto listing = nlohmann::json::parse(out);
  uint64_t handle = 0;
  std::string comment;
  for (const auto& item : listing["nftables"])
    if (item.contains("rule")) {
      handle = item["rule"]["handle"];
      comment = item["rule"]["comment"];
    }
  ASSERT_NE(handle, 0u) << out;
  ASSERT_TRUE(Outside({"nft", "replace", "rule", "ip", "corvane", "forward_rules", "handle",
                       std::to_string(handle), "tcp", "dport", "8081", "drop", "comment",
                       "\"" + comment + "\""}));
  ExpectTheDaemonsFirewall("changed expression", "dport 8081 drop");
  EXPECT_TRUE(daemon->WaitForLog("was changed outside corvaned")) << daemon->Log();
  EXPECT_NE(daemon->Log().find(", by nft["), std::string::npos) << daemon->Log();
}

TEST_F(Watch, WithNoClientConnectedAFlushOrADeletedTableIsUndone) {
  doc.link.Drop();
  const struct {
    const char* name;
    std::vector<std::string> command;
    const char* logged;
  } cases[] = {
      {"nft flush ruleset", {"nft", "flush", "ruleset"}, "is gone from the kernel, by nft["},
      {"table deleted", {"nft", "delete", "table", "ip", "corvane"}, "is gone from the kernel, by nft["},
      {"policy changed", {"nft", "add", "chain", "ip", "corvane", "forward", "{ policy drop; }"},
       "(chain forward changed (hook, priority or policy)), by nft["},
  };
  for (const auto& c : cases) {
    const size_t before = daemon->Log().size();
    ASSERT_TRUE(Outside(c.command)) << c.name;
    EXPECT_TRUE(Eventually([&] { return daemon->Log().find(c.logged, before) != std::string::npos; }))
        << c.name << "\n" << daemon->Log();
    ExpectTheDaemonsFirewall(c.name, "policy drop");
  }
}
}  // namespace kerneltest

namespace kerneltest {
TEST_F(Watch, AnotherTablesBaseChainIsLoggedAndReportedByStatus) {
  ASSERT_TRUE(Outside({"nft", "add table inet i21filter; "
                              "add chain inet i21filter guard { type filter hook forward priority 10; policy accept; }; "
                              "add rule inet i21filter guard tcp dport 8085 drop"}));
  EXPECT_STREQ(FateName(To(8085)), "dropped") << "the other table decides too";
  const std::string described =
      "table inet i21filter, chain guard (hook forward, priority 10, policy accept)";
  EXPECT_TRUE(daemon->WaitForLog("another table also filters this gateway's packets: " + described))
      << daemon->Log();
  ASSERT_TRUE(doc.link.OffersStatus());
  GatewayStatus status;
  ASSERT_TRUE(doc.link.QueryStatus(status)) << daemon->Log();
  EXPECT_EQ(status.backend, "kernel");
  EXPECT_TRUE(status.filters);
  EXPECT_EQ(status.probationSeconds, 1.0);
  EXPECT_EQ(status.ipv6, "policies");
  ASSERT_EQ(status.otherFilters.size(), 1u);
  EXPECT_EQ(DescribeFilter(status.otherFilters[0]), described);
  // Gone again: said once.
  ASSERT_TRUE(Outside({"nft", "delete", "table", "inet", "i21filter"}));
  EXPECT_TRUE(daemon->WaitForLog("no other table filters this gateway's packets any more"))
      << daemon->Log();
  ASSERT_TRUE(doc.link.QueryStatus(status));
  EXPECT_TRUE(status.otherFilters.empty());
}
}  // namespace kerneltest
