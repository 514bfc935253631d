// The kernel keeps the daemon's table across daemon restarts; what reaches
// the kernel is whole transactions only; someone else's change to the table
// is noticed and undone.
#include <fstream>

#include "Gateway.h"
#include "Traffic.h"
#include "link/CFirewallLink.h"
#include "proto/Packet.h"
#include "server/kernel/NftContext.h"
#include "proto/Vocabulary.h"

namespace kerneltest {
namespace {
const uint16_t kTcp = protocol::kTcp;
}

// Uses the fixture's defaults: one second of probation and no confirmation over a new connection.
class Persistence : public GatewayTest {};

TEST_F(Persistence, TheTableSurvivesADaemonRestartAndIsAdopted) {
  const RuleEntry web = PortRule(kTcp | action::kAccept, {9101});
  RuleEntry carried = PortRule(kTcp | action::kAccept | 0x4000, {9102});  // bits without meaning
  // Filled with recognisable values, so that a field lost on the way through the kernel table
  // shows in the comparison after the restart.
  carried.viaDevice = 3;
  carried.tail = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(AddRule(chain::kForward, web));
  ASSERT_TRUE(AddRule(chain::kForward, carried));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kReject));
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(kTcp | action::kAccept, {9500})));
  {
    TcpServer server(net.outside, Topology::kOutside, 9101);
    // The SYN passes the web rule and is counted there. The answer comes from port 9101 to a port
    // no rule names, so it meets the reject policy; that refusal goes to the outside host and the
    // client sees only silence.
    EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 9101)), "dropped");  // no reply rule
  }
  // Taken while the first daemon still runs, as the mark for the counters after the restart.
  const auto before = List(chain::kForward);
  doc.link.Drop();
  ASSERT_EQ(daemon->Stop(), 0);
  ASSERT_NE(KernelTable(), "") << "the table stays while no daemon runs";
  // No rule names port 9103, so the refusal comes from the reject policy, which the kernel applies
  // without the daemon.
  EXPECT_STREQ(FateName(TcpFate(net.inside, Topology::kOutside, 9103)), "refused");

  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_NE(daemon->Log().find("adopted table ip corvane"), std::string::npos) << daemon->Log();
  EXPECT_NE(daemon->Log().find("backend kernel: the kernel's firewall, nftables table ip corvane"),
            std::string::npos)
      << daemon->Log();
  ASSERT_TRUE(Connect(doc));
  uint16_t policy = 0;
  const auto after = List(chain::kForward, &policy);
  EXPECT_EQ(policy, action::kReject);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], carried) << "every byte of the entry comes back";
  // Not an exact match, because a late retransmission may still be counted after the first
  // listing. The check for more than 0 below keeps 0 >= 0 from passing as a carried counter.
  EXPECT_GE(after[0].packetCount, before[0].packetCount) << "counters carry over";
  EXPECT_GT(after[0].packetCount, 0u);
  EXPECT_EQ(List(chain::kInput).size(), 1u);
}

TEST_F(Persistence, TheStartUpScriptIsAStateFileAndARulesetThatNftLoads) {
  RuleEntry convert = PortRule(kTcp | action::kConvert, {9151, 9152});
  convert.src = {10, 9, 1, 0};
  convert.srcMask = {255, 255, 255, 0};
  ASSERT_TRUE(AddRule(chain::kForward, convert));
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kReject));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0))) << daemon->Log();
  const std::string ruleset = daemon->Dir() + "/state.nft";
  // Taken after the last change and while the daemon runs, as the text both loads must reproduce.
  const std::string saved = KernelTable();
  // A rebooted gateway: the table is gone until the restore unit loads it.
  doc.link.Drop();
  // The daemon has to be stopped before the table is deleted, as a running one puts a removed
  // table back.
  ASSERT_EQ(daemon->Stop(), 0);
  std::string out;
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "delete", "table", "ip", "corvane"}, &out)) << out;
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "-f", ruleset}, &out)) << out;
  EXPECT_EQ(KernelTable(), saved);
  // Loading a second time must replace the table: if the file only added to it, the rules would
  // appear twice and the text would differ.
  ASSERT_TRUE(RunIn(net.gateway, {"nft", "-f", ruleset}, &out)) << "loads over itself: " << out;
  EXPECT_EQ(KernelTable(), saved);
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  ASSERT_TRUE(Connect(doc));
  // The entry also has to come back through a fresh daemon that finds only the loaded table.
  EXPECT_EQ(List(chain::kForward), std::vector<RuleEntry>{convert});
}

TEST_F(Persistence, ForwardRulesWithForwardingOffGetOneWarningAtStart) {
  // The rule stays in the kernel while the daemon is stopped, so the next start finds a forward
  // chain that is not empty.
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {9601})));
  doc.link.Drop();
  ASSERT_EQ(daemon->Stop(), 0);
  std::string out;
  // Undoes what Topology::Build() switched on, in the gateway's namespace alone; the machine's own
  // setting is not touched.
  ASSERT_TRUE(RunIn(net.gateway, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=0"}, &out)) << out;
  ASSERT_TRUE(StartDaemon()) << daemon->Log();
  EXPECT_NE(daemon->Log().find("warning: the forward chain has rules but net.ipv4.ip_forward is 0"),
            std::string::npos)
      << daemon->Log();
  // Run() replaces the text in out, so this is the value after the daemon's start.
  ASSERT_TRUE(RunIn(net.gateway, {"sysctl", "-n", "net.ipv4.ip_forward"}, &out));
  EXPECT_EQ(out, "0\n") << "the setting stays the administrator's";
}

TEST_F(Persistence, ABrokenUploadLeavesTheKernelUntouched) {
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {9201})));
  // Waits out the probation of the first rule, so that the snapshot cannot change through a revert
  // while the test goes on.
  ASSERT_TRUE(Settled());
  const std::string before = KernelTable();
  // From here on the requests belong to an upload that is never completed: neither the new forward
  // rule nor the block policy may reach the kernel.
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginAll, 0, 0)));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginChain, chain::kForward, 0)));
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kBlock, {9202})));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kSetPolicy, chain::kForward, action::kBlock)));
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginChain, chain::kOutput, 0)));
  doc.link.Drop();  // the connection breaks before the last chain
  FakeHostDocument other;
  ASSERT_TRUE(Connect(other));
  // Compares the whole text, so a stray rule, policy or counter change in the table would fail it.
  EXPECT_EQ(KernelTable(), before);
  other.link.Drop();
}

TEST_F(Persistence, AWholeUploadLandsAsOneKernelTransaction) {
  // Sent before the upload, which names no input rule: the empty input listing below shows that
  // the upload replaces a chain and does not add to it.
  ASSERT_TRUE(AddRule(chain::kInput, PortRule(kTcp | action::kAccept, {9301})));
  const RuleEntry a = PortRule(kTcp | action::kAccept, {9302});
  const RuleEntry b = PortRule(protocol::kUdp | action::kReject, {9303, 9304});
  ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginAll, 0, 0)));
  // Each chain is sent as its start, its rules and then its policy, in the order of chain::kOrder.
  for (const uint16_t c : chain::kOrder) {
    ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kBeginChain, static_cast<uint8_t>(c), 0)));
    if (c == chain::kForward) {
      ASSERT_TRUE(AddRule(c, a));
      ASSERT_TRUE(AddRule(c, b));
    }
    ASSERT_TRUE(doc.link.Transact(MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(c),
                                              c == chain::kForward ? action::kConvert : action::kAccept)));
  }
  uint16_t policy = 0;
  EXPECT_EQ(List(chain::kForward, &policy), (std::vector<RuleEntry>{a, b}));
  EXPECT_EQ(policy, action::kConvert);
  EXPECT_TRUE(List(chain::kInput).empty());
  EXPECT_NE(daemon->Log().find("applied "), std::string::npos) << daemon->Log();
  // Rules added since the last listing are deleted by their kernel handle too.
  const RuleEntry c = PortRule(kTcp | action::kBlock, {9305});
  ASSERT_TRUE(AddRule(chain::kForward, c));
  // Rules are numbered from 1. The chain holds a, b, c: deleting 3 removes c, then deleting 1
  // removes a, and b is left. The other way round, c would have moved up to 2 before its turn.
  EXPECT_EQ(doc.link.DeleteRule(chain::kForward, 3), DeleteOutcome::kDeleted);
  EXPECT_EQ(doc.link.DeleteRule(chain::kForward, 1), DeleteOutcome::kDeleted);
  EXPECT_EQ(List(chain::kForward), std::vector<RuleEntry>{b});
}

TEST_F(Persistence, ATransactionTheKernelRefusesChangesNothingAndIsRefused) {
  ASSERT_TRUE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {9501})));
  // The first rule has to be settled, so that it is what the daemon must restore at the end.
  ASSERT_TRUE(Settled());
  // Another program takes table ip corvane for its own (the kernel's owner
  // flag): the kernel refuses every transaction of the daemon on it.
  std::unique_ptr<corvaned::NftContext> holder;
  {
    InNs in(net.gateway);
    holder = std::make_unique<corvaned::NftContext>();  // its socket stays in the gateway
  }
  std::string out, error;
  // One transaction swaps the daemon's table for an owned one. The chain named held gives the
  // later comparison something to recognise. The call needs no InNs, because the socket already
  // belongs to the gateway.
  ASSERT_TRUE(holder->RunText("delete table ip corvane; add table ip corvane { flags owner; }; "
                              "add chain ip corvane held",
                              0, out, error))
      << error;
  const std::string held = KernelTable();
  // The request fails at the client too, and the holder's table must be unchanged by it.
  EXPECT_FALSE(AddRule(chain::kForward, PortRule(kTcp | action::kAccept, {9502})));
  EXPECT_EQ(KernelTable(), held);
  EXPECT_NE(daemon->Log().find("refused to add a rule to the forward chain: system error"),
            std::string::npos)
      << daemon->Log();
  // Compares the whole list, so a second message would fail as well.
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to ADD specified rule"});
  EXPECT_TRUE(daemon->WaitForLog("connection closed: the firewall refused the change")) << daemon->Log();
  doc.link.Drop();

  holder.reset();  // the table goes with its owner's socket
  ASSERT_TRUE(Connect(doc));
  // The daemon's firewall is back with the rule from before; the refused one for port 9502 has
  // left no trace.
  EXPECT_EQ(List(chain::kForward), std::vector<RuleEntry>{PortRule(kTcp | action::kAccept, {9501})});
}

TEST_F(Persistence, SomeoneElsesChangeToTheTableIsNoticedAndUndone) {
  const RuleEntry rule = PortRule(kTcp | action::kAccept, {9401});
  ASSERT_TRUE(AddRule(chain::kOutput, rule));
  ASSERT_TRUE(Settled());
  // The rules sit in output_rules while the policy belongs to the base chain output, so the two
  // are damaged separately. Adding a chain that already exists with another policy changes that
  // policy.
  const struct {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"rules flushed", {"nft", "flush", "chain", "ip", "corvane", "output_rules"}},
      {"rule added", {"nft", "add", "rule", "ip", "corvane", "output_rules", "drop"}},
      {"policy changed", {"nft", "add", "chain", "ip", "corvane", "output", "{ policy drop; }"}},
      {"table removed", {"nft", "delete", "table", "ip", "corvane"}},
  };
  // Each case starts from the state the one before was restored to, so the order matters only for
  // the log.
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(RunIn(net.gateway, c.command, &out)) << c.name << ": " << out;
    uint16_t policy = 0;
    // Lists at once, without waiting: the damage must be noticed by the time the listing is
    // answered.
    EXPECT_EQ(List(chain::kOutput, &policy), std::vector<RuleEntry>{rule}) << c.name;
    EXPECT_EQ(policy, action::kAccept) << c.name;
  }
  EXPECT_NE(daemon->Log().find("was changed outside corvaned"), std::string::npos) << daemon->Log();
  EXPECT_NE(daemon->Log().find("is gone from the kernel"), std::string::npos) << daemon->Log();
}
}  // namespace kerneltest

namespace kerneltest {
namespace {
// The effective capabilities of a process, from /proc.
std::string Capabilities(pid_t pid) {
  // A line such as "CapEff:" followed by a tab and 0000000000001000 yields just the 16 hex digits;
  // the search for the value starts at 7, the length of the label.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  // Matches no expected value, so a process that is gone or unreadable fails the test.
  return "?";
}
}  // namespace

TEST_F(Persistence, OnlyThePrivilegedPartHoldsNetAdmin) {
  // Lists the processes forked by the daemon's main thread, separated by spaces. The first one is
  // taken as the privileged part, and having no child at all fails the assertion.
  std::ifstream children("/proc/" + std::to_string(daemon->Pid()) + "/task/" +
                         std::to_string(daemon->Pid()) + "/children");
  pid_t privileged = 0;
  ASSERT_TRUE(children >> privileged);
  EXPECT_EQ(Capabilities(daemon->Pid()), "0000000000000000") << "sessions run without any";
  // CAP_NET_ADMIN is capability 12, and 1 << 12 is 0x1000. Comparing the whole mask means that one
  // further capability would fail the test.
  EXPECT_EQ(Capabilities(privileged), "0000000000001000") << "CAP_NET_ADMIN alone";
}
}  // namespace kerneltest
