// A change that cuts the administrator off is reverted; one that does not is
// kept; a daemon that dies meanwhile reverts at its next start.
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "Gateway.h"
#include "Traffic.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
class Probation : public GatewayTest {};

TEST_F(Probation, AnInputDropFromTheInsideIsRevertedAndTheSessionGoesOn) {
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kBlock)) << daemon->Log();
  // The client's next request gets through once the change is reverted.
  uint16_t policy = 0;
  List(chain::kInput, &policy);
  EXPECT_EQ(policy, action::kAccept);
  EXPECT_TRUE(doc.link.IsOpen());
  EXPECT_NE(daemon->Log().find("reverted the last change: the client did not confirm it"),
            std::string::npos)
      << daemon->Log();
  EXPECT_TRUE(Settled());
  EXPECT_NE(KernelTable().find("hook input priority filter; policy accept;"), std::string::npos)
      << KernelTable();
}

TEST_F(Probation, AHarmlessChangeIsConfirmedByTheClientsAcknowledgementAndStays) {
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  // Nothing more is sent: the kernel's acknowledgement count alone confirms it.
  ASSERT_TRUE(Settled()) << daemon->Log();
  uint16_t policy = 0;
  List(chain::kForward, &policy);
  EXPECT_EQ(policy, action::kBlock);
  EXPECT_EQ(daemon->Log().find("reverted"), std::string::npos) << daemon->Log();
  EXPECT_EQ(FateName(TcpFate(net.inside, Topology::kOutside, 9001)), std::string("dropped"));
}

TEST_F(Probation, AnotherSessionsChangeWaitsForTheOneOnProbation) {
  const auto adminPorts = ClientPorts();
  ASSERT_EQ(adminPorts.size(), 1u);
  FakeHostDocument other;
  ASSERT_TRUE(Connect(other));
  // A rule that cuts off the administrator's connection alone.
  RuleEntry cutOff = RuleEntry::NewRule();
  cutOff.flags = protocol::kTcp | action::kBlock;
  cutOff.srcPortCount = 1;
  cutOff.ports[0] = adminPorts[0];
  std::thread admin([&] { AddRule(chain::kInput, cutOff); });
  ASSERT_TRUE(OnProbation());
  const RuleEntry ssh = PortRule(protocol::kTcp | action::kAccept, {22});
  // Committed only once the cut-off is reverted; had it confirmed the
  // cut-off instead, the administrator would stay locked out.
  EXPECT_TRUE(AddRule(chain::kInput, ssh, &other)) << daemon->Log();
  admin.join();
  EXPECT_EQ(List(chain::kInput), std::vector<RuleEntry>{ssh});
  EXPECT_NE(daemon->Log().find("reverted the last change"), std::string::npos) << daemon->Log();
}

class ProbationAcrossRestart : public GatewayTest {
 protected:
  const char* ConfirmSeconds() const override { return "60"; }
};

TEST_F(ProbationAcrossRestart, ADaemonKilledDuringProbationRevertsAtItsNextStart) {
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(protocol::kTcp | action::kAccept, {22})));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kBlock));
  daemon->Kill();
  doc.link.Drop();
  EXPECT_NE(KernelTable().find("hook input priority filter; policy drop;"), std::string::npos);
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_NE(daemon->Log().find("reverted to the firewall from before the change that was on "
                               "probation"),
            std::string::npos)
      << daemon->Log();
  ASSERT_TRUE(Connect(doc)) << daemon->Log();
  uint16_t policy = 0;
  EXPECT_EQ(List(chain::kInput, &policy).size(), 1u);
  EXPECT_EQ(policy, action::kAccept);
}

TEST_F(ProbationAcrossRestart, AnOrderlyStopDuringProbationRevertsBeforeTheDaemonExits) {
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(protocol::kTcp | action::kAccept, {22})));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kBlock));
  ASSERT_TRUE(OnProbation());
  EXPECT_EQ(daemon->Stop(), 0) << daemon->Log();
  doc.link.Drop();
  // Back before the exit, not at the next start: nothing is left to find.
  EXPECT_NE(KernelTable().find("hook input priority filter; policy accept;"), std::string::npos)
      << KernelTable();
  EXPECT_NE(daemon->Log().find("reverted the last change: the daemon is stopping while it was "
                               "still on probation"),
            std::string::npos)
      << daemon->Log();
  EXPECT_TRUE(Settled());
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_EQ(daemon->Log().find("reverted to the firewall from before"), std::string::npos)
      << daemon->Log();
  EXPECT_NE(KernelTable().find("tcp dport 22"), std::string::npos) << KernelTable();
}
TEST_F(ProbationAcrossRestart, ADaemonWhosePrivilegedPartIsKilledStopsAndItsRestartReverts) {
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(protocol::kTcp | action::kAccept, {22})));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kBlock));
  ASSERT_TRUE(OnProbation());
  const pid_t part = daemon->PrivilegedPid();
  ASSERT_GT(part, 0);
  ASSERT_EQ(kill(part, SIGKILL), 0);
  // At once, and with a failure: a supervisor starts it again.
  const int status = daemon->WaitForEnd(20);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << daemon->Log();
  EXPECT_NE(daemon->Log().find("the privileged part of corvaned was killed by signal 9"),
            std::string::npos)
      << daemon->Log();
  doc.link.Drop();
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_NE(daemon->Log().find("reverted to the firewall from before the change that was on "
                               "probation"),
            std::string::npos)
      << daemon->Log();
  EXPECT_NE(KernelTable().find("hook input priority filter; policy accept;"), std::string::npos)
      << KernelTable();
}
}  // namespace kerneltest
