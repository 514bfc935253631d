// Confirmation over a new connection, as our clients meet it: a change that
// leaves the way in is kept and reported kept; corvane-cli tells a change the
// gateway undid by its message and exit status; two administrators at once;
// a daemon stopped or killed while our client's change is on probation.
#include <future>
#include <thread>

#include "Gateway.h"
#include "Traffic.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
class Confirmation : public GatewayTest {
 protected:
  bool ByToken() const override { return true; }
  const char* ConfirmSeconds() const override { return "2"; }

  // As the administrator would change it, from the inside host.
  bool SetPolicyInside(uint16_t chain, uint16_t policy, FakeHostDocument& d) {
    InNs in(net.inside);
    return SetPolicy(chain, policy, &d);
  }
};
}  // namespace

TEST_F(Confirmation, AChangeThatLeavesTheWayInIsKeptAndReportedKept) {
  ASSERT_TRUE(doc.link.ConfirmsByToken());
  EXPECT_TRUE(SetPolicyInside(chain::kForward, action::kBlock, doc)) << daemon->Log();
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
  EXPECT_TRUE(Settled());
  EXPECT_NE(daemon->Log().find("kept the last change: confirmed over a new connection from " +
                               std::string(Topology::kInside)),
            std::string::npos)
      << daemon->Log();
  uint16_t policy = 0;
  List(chain::kForward, &policy);
  EXPECT_EQ(policy, action::kBlock);
  EXPECT_EQ(daemon->Log().find("reverted"), std::string::npos) << daemon->Log();
}

#ifdef CORVANE_CLI_PATH
TEST_F(Confirmation, TheCommandLineSaysWhatTheGatewayDidAndExitsByIt) {
  const struct {
    std::vector<std::string> command;
    int status;
    std::string says;
  } cases[] = {
      {{"policy", Topology::kGatewayInside, "input", "block", "--yes"},
       3,
       std::string(Topology::kGatewayInside) +
           ": the gateway undid the change after 2 s: it cut this computer off from the "
           "gateway; the firewall is as it was before"},
      {{"add", Topology::kGatewayInside, "input", "--proto", "tcp", "--dst-service", "9500",
        "--action", "reject"},
       3,
       "the gateway undid the change after 2 s"},
      {{"policy", Topology::kGatewayInside, "forward", "block"},
       0,
       std::string(Topology::kGatewayInside) + ": the forward policy is now block"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"env", "CORVANE_USER=" + daemon->User(),
                                     "CORVANE_PASSWORD=" + daemon->Password(),
                                     "XDG_CONFIG_HOME=" + daemon->Dir() + "/client-config",
                                     CORVANE_CLI_PATH};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    argv.push_back("--accept-new");  // the gateway's key, on first use
    std::string output;
    int status = -1;
    {
      InNs in(net.inside);
      status = RunForStatus(argv, &output);
    }
    EXPECT_EQ(status, c.status) << c.command[0] << ": " << output << daemon->Log();
    EXPECT_NE(WholeSeconds(output).find(c.says), std::string::npos) << output;
    if (c.status != 0) {
      EXPECT_EQ(output.find("is now"), std::string::npos) << output;
      EXPECT_EQ(output.find("rule added"), std::string::npos) << output;
    }
    EXPECT_TRUE(Settled());
  }
  uint16_t policy = 0;
  EXPECT_TRUE(List(chain::kInput, &policy).empty());
  EXPECT_EQ(policy, action::kAccept);
}
#endif

TEST_F(Confirmation, TwoAdministratorsAtOnceEachLearnTheFateOfTheirOwnChange) {
  FakeHostDocument other;
  {
    InNs in(net.inside);
    other.link.ConfirmOverNewConnection(true);
  }
  ASSERT_TRUE(Connect(other)) << daemon->Log();
  // The first cuts the inside host off; the second's change waits for it.
  auto cutOff = std::async(std::launch::async,
                           [&] { return SetPolicyInside(chain::kInput, action::kBlock, doc); });
  ASSERT_TRUE(OnProbation());
  EXPECT_TRUE(SetPolicyInside(chain::kForward, action::kReject, other)) << daemon->Log();
  EXPECT_FALSE(cutOff.get());
  EXPECT_EQ(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kReverted);
  EXPECT_EQ(other.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
  ASSERT_TRUE(Settled());
  const std::string table = KernelTable();
  EXPECT_NE(table.find("hook input priority filter; policy accept;"), std::string::npos) << table;
  EXPECT_NE(table.find("hook forward priority filter; policy drop;"), std::string::npos) << table;
}

class ConfirmationStopped : public Confirmation {
 protected:
  const char* ConfirmSeconds() const override { return "60"; }
};

TEST_F(ConfirmationStopped, AStopDuringProbationRevertsAndTheClientNeverReportsDone) {
  auto change = std::async(std::launch::async,
                           [&] { return SetPolicyInside(chain::kInput, action::kBlock, doc); });
  ASSERT_TRUE(OnProbation());
  EXPECT_EQ(daemon->Stop(), 0) << daemon->Log();
  EXPECT_NE(KernelTable().find("hook input priority filter; policy accept;"), std::string::npos);
  EXPECT_FALSE(change.get());
  EXPECT_NE(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
  EXPECT_NE(daemon->Log().find("reverted the last change: the daemon is stopping"),
            std::string::npos)
      << daemon->Log();
}

TEST_F(ConfirmationStopped, AKilledDaemonRevertsAtItsNextStartAndTheClientNeverReportsDone) {
  auto change = std::async(std::launch::async,
                           [&] { return SetPolicyInside(chain::kInput, action::kBlock, doc); });
  ASSERT_TRUE(OnProbation());
  // The firewall from before is kept before the kernel gets the change.
  ASSERT_TRUE(KernelShows("hook input priority filter; policy drop;")) << KernelTable();
  daemon->Kill();
  EXPECT_NE(KernelTable().find("hook input priority filter; policy drop;"), std::string::npos);
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  // Its start reverts, soon after it says it listens on a slow (sanitizer) build.
  EXPECT_TRUE(KernelShows("hook input priority filter; policy accept;"))
      << KernelTable() << daemon->Log();
  // The client's new connection reaches a daemon that knows no such change.
  EXPECT_FALSE(change.get());
  EXPECT_NE(doc.link.LastVerdict().outcome, ChangeVerdict::Outcome::kKept);
}
}  // namespace kerneltest
