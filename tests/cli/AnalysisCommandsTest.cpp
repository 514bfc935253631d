// trace and lint against document files and a real corvaned.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"
#include "tests/model/RuleTestRules.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;
using ruletest::R;
using Json = nlohmann::json;

constexpr const char* kHost = "255.255.255.255";

// forward: a network, a host under it with another action, a subnet under it
// with the same; input: a convert rule the kernel cannot hold; output clean.
std::unique_ptr<CMasqData> LintFirewall() {
  auto data = std::make_unique<CMasqData>();
  // The order of these calls gives the rules their numbers, and the expected texts below depend on
  // them: a rule inserted in the middle renumbers those after it.
  auto add = [&](uint16_t c, RuleEntry e) {
    data->GetRuleList(c)->AddEntry(std::make_unique<RuleEntry>(e));
  };
  add(chain::kForward, R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.0.0.0"));
  add(chain::kForward,
      R(protocol::kTcp, action::kBlock).Src("10.1.2.3", kHost).DstPorts({22}));
  add(chain::kForward, R(protocol::kAll, action::kAccept).Src("10.5.0.0", "255.255.0.0"));
  // The ports are a range, 53 to 60, not two single ports: the traces below expect 58 to match and
  // 61 not to.
  add(chain::kForward,
      R(protocol::kUdp, action::kReject).Dst("192.0.2.0", "255.255.255.0").DstPorts({53, 60}, true));
  add(chain::kInput, R(protocol::kAll, action::kConvert).Src("172.16.0.0", "255.255.0.0"));
  add(chain::kOutput, R(protocol::kIcmp, action::kBlock));
  // In the output chain the policy accepts and the one rule blocks, so a trace's action tells
  // which of them decided. Forward blocks by policy, unlike its rule 4, which rejects.
  data->SetPolicy(chain::kForward, action::kBlock);
  data->SetPolicy(chain::kInput, action::kAccept);
  data->SetPolicy(chain::kOutput, action::kAccept);
  return data;
}

// Each call builds a firewall of its own, which lives until the return expression is done, long
// enough for the pointer from At to be formatted. At counts from 0 while rules are numbered from
// 1.
std::string kRule1Line() { return FormatRuleLine(*LintFirewall()->GetRuleList(chain::kForward)->At(0), false); }
std::string kRule4Line() { return FormatRuleLine(*LintFirewall()->GetRuleList(chain::kForward)->At(3), false); }

// Findings come chain by chain, and the output chain has none. The first two differ by action:
// rule 2 blocks what rule 1 accepts, so its effect is lost, while rule 3 accepts it as well.
const std::vector<std::string> kLintLines = {
    "forward rule 2: Never takes effect: rule 1 (accept) takes all its packets first",
    "forward rule 3: Redundant: rule 1 (accept) takes all its packets first",
    "input rule 1: the kernel firewall cannot install it: convert is only possible in the forward chain",
};

// One trace and what it must print. The status is 0 when the packet's fate is known, whether it is
// let through or not, and 1 when it is unknown, with nothing on standard output.
struct TraceCase {
  std::vector<std::string> args;  // after the operand
  int status;
  std::vector<std::string> out;
};

std::vector<TraceCase> TraceCases() {
  return {
      {{"forward", "--proto", "tcp", "--src", "10.1.2.3:40000", "--dst", "192.0.2.9:22"},
       0, {"rule 1: " + kRule1Line(), "action: accept"}},
      {{"forward", "--proto", "udp", "--src", "8.8.8.8:1", "--dst", "192.0.2.9:58"},
       0, {"rule 4: " + kRule4Line(), "action: reject"}},
      {{"forward", "--proto=udp", "--src=8.8.8.8:1", "--dst=192.0.2.9:61"},
       0, {"no rule matches: the policy applies", "action: block"}},
      {{"forward", "--proto", "icmp", "--src", "8.8.8.8", "--dst", "192.0.2.9"},
       0, {"no rule matches: the policy applies", "action: block"}},
      {{"output", "--proto", "ICMP", "--src", "127.0.0.1", "--dst", "8.8.8.8"},
       0, {"rule 1: " + FormatRuleLine(*LintFirewall()->GetRuleList(chain::kOutput)->At(0), false),
           "action: block"}},
      {{"output", "--proto", "47", "--src", "127.0.0.1", "--dst", "8.8.8.8"},
       0, {"no rule matches: the policy applies", "action: accept"}},
      // The kernel could not hold the input chain: the fate is unknown.
      {{"input", "--proto", "tcp", "--src", "9.9.9.9:1", "--dst", "10.0.0.1:2"}, 1, {}},
  };
}

TEST(CliTrace, NamesTheRuleOrThePolicyAndTheActionForAFile) {
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("gw", *LintFirewall()));
  for (const TraceCase& c : TraceCases()) {
    std::vector<std::string> args = {"trace", dir.File("gw.cvn")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = RunCorvaneCli(args);
    // The failure texts use args[2], so a case needs at least three arguments.
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[2] << r.err;
    EXPECT_EQ(Lines(r.out), c.out) << c.args[2];
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // The table's last case once more, for the reason given on standard error, which the loop checks
  // only when the status is 0.
  const CliResult refused = RunCorvaneCli({"trace", dir.File("gw.cvn"), "input", "--proto", "tcp",
                                           "--src", "9.9.9.9:1", "--dst", "10.0.0.1:2"});
  EXPECT_EQ(refused.err,
            "corvane-cli: rule 1 cannot be installed by the kernel firewall (convert is only "
            "possible in the forward chain), so the packet's fate is unknown\n");
}

TEST(CliTrace, AgainstARealDaemonInTextAndJson) {
  const std::string host = LoopbackAddress();
  // The daemon starts from the same firewall as its saved state, so the lines expected of the file
  // hold for it as well.
  const auto d = Daemon(host, DocumentBytes("state", *LintFirewall()));
  ASSERT_TRUE(d->Start()) << d->Log();
  const std::vector<TraceCase> cases = TraceCases();
  // The udp packet to port 58 that rule 4 rejects. The JSON values below are written for this
  // case, so the table's order matters here.
  const TraceCase& c = cases[1];
  std::vector<std::string> args = {"trace", host};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CliResult text = RunCorvaneCli(As(*d, args));
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(Lines(text.out), c.out);

  // The arguments are added to those of the text run, so both formats describe the same packet.
  args.push_back("--format");
  args.push_back("json");
  const CliResult json = RunCorvaneCli(As(*d, args));
  ASSERT_EQ(json.status, 0) << json.err;
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["host"], host);
  EXPECT_EQ(j["chain"], "forward");
  // Ports are numbers in the JSON, not strings, and the comparison tells them apart.
  EXPECT_EQ(j["packet"],
            Json({{"protocol", "udp"}, {"source", "8.8.8.8"}, {"source_port", 1},
                  {"destination", "192.0.2.9"}, {"destination_port", 58}}));
  EXPECT_EQ(j["match"], "rule");
  EXPECT_EQ(j["rule"]["number"], 4);
  EXPECT_EQ(j["rule"]["entry"]["line"], kRule4Line());
  EXPECT_EQ(j["action"], "reject");
}

TEST(CliLint, ListsShadowedAndRefusedRulesAndFailsOnOnesThatNeverTakeEffect) {
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("gw", *LintFirewall()));
  const CliResult r = RunCorvaneCli({"lint", dir.File("gw.cvn")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), kLintLines);

  // Without the rule that never takes effect, the redundant one alone passes.
  auto data = LintFirewall();
  // Index 1 is rule 2. Two findings remain, the redundant rule, now number 2, and the convert rule
  // in the input chain; neither of them makes lint fail.
  data->GetRuleList(chain::kForward)->RemoveAt(1);
  dir.Write("clean.cvn", DocumentBytes("gw", *data));
  const CliResult clean = RunCorvaneCli({"lint", dir.File("clean.cvn")});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(Lines(clean.out).size(), 2u);
}

TEST(CliLint, AgainstARealDaemonInTextAndJson) {
  const std::string host = LoopbackAddress();
  const auto d = Daemon(host, DocumentBytes("state", *LintFirewall()));
  ASSERT_TRUE(d->Start()) << d->Log();
  const CliResult text = RunCorvaneCli(As(*d, {"lint", host}));
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(Lines(text.out), kLintLines);

  const CliResult json = RunCorvaneCli(As(*d, {"lint", host, "--format", "json"}));
  EXPECT_EQ(json.status, 1) << json.err;
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["host"], host);
  // The sizes are asserted before the elements are used, because indexing a constant JSON array
  // past its end is undefined.
  ASSERT_EQ(j["chains"].size(), 3u);
  const Json& forward = j["chains"][0];
  EXPECT_EQ(forward["name"], "forward");
  ASSERT_EQ(forward["shadowed"].size(), 2u);
  EXPECT_EQ(forward["shadowed"][0]["rule"]["number"], 2);
  // The covering rules are given by number, as a list. Here it is rule 1 alone, which accepts
  // where rule 2 blocks, hence not redundant.
  EXPECT_EQ(forward["shadowed"][0]["covering"], Json::array({1}));
  EXPECT_EQ(forward["shadowed"][0]["redundant"], false);
  EXPECT_EQ(forward["shadowed"][1]["redundant"], true);
  // The JSON has the chains in the order forward, output, input, and lists a chain without
  // findings too.
  EXPECT_EQ(j["chains"][1]["name"], "output");
  EXPECT_TRUE(j["chains"][1]["shadowed"].empty());
  EXPECT_EQ(j["chains"][2]["refused"][0]["rule"]["number"], 1);
}

TEST(CliTrace, MistakesAreUsageErrorsBeforeAnythingIsRead) {
  // Each row has one mistake and a part of the message it must cause. 65536 is one above the
  // highest port, and names under .invalid are reserved never to resolve.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"input", "--src", "1.2.3.4:1", "--dst", "1.2.3.4:2"}, "give --proto"},
      {{"input", "--proto", "sctp", "--src", "1.2.3.4:1", "--dst", "1.2.3.4:2"}, "'sctp' is no protocol"},
      {{"inward", "--proto", "tcp", "--src", "1.2.3.4:1", "--dst", "1.2.3.4:2"}, "'inward' is no chain"},
      {{"input", "--proto", "tcp", "--src", "1.2.3.4", "--dst", "1.2.3.4:2"}, "needs a port"},
      {{"input", "--proto", "tcp", "--src", "1.2.3.4:65536", "--dst", "1.2.3.4:2"}, "'65536' is no port"},
      {{"input", "--proto", "icmp", "--src", "1.2.3.4:7", "--dst", "1.2.3.4"}, "icmp packets have no ports"},
      {{"input", "--proto", "tcp", "--src", "1.2.3.4:1"}, "give --dst"},
      {{"input", "--proto", "udp", "--src", "no-such-host.invalid:1", "--dst", "1.2.3.4:2"},
       "'no-such-host.invalid' is no address or known host"},
      {{"input", "--proto", "tcp", "--src", "1.2.3.4:1", "--dst", "1.2.3.4:2", "--format", "xml"},
       "'xml' is neither text nor json"},
      {{"input", "--proto", "tcp", "--src", "1.2.3.4:1", "--dst", "1.2.3.4:2", "--action", "accept"},
       "belongs to the add command"},
  };
  for (const auto& [rest, message] : cases) {
    // There is no such file, so reading it before checking the arguments would give a different
    // message from the one expected.
    std::vector<std::string> args = {"trace", "/nonexistent/gw.cvn"};
    args.insert(args.end(), rest.begin(), rest.end());
    const CliResult r = RunCorvaneCli(args);
    // Status 2 sets a mistake in the command apart from status 1, which trace gives for an unknown
    // fate and lint for a rule that never takes effect.
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}
}  // namespace
