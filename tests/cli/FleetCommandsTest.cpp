// push to many gateways and drift, against real daemons on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "CliFixtures.h"
#include "cli/Credentials.h"
#include "cli/HostsFile.h"
#include "support/Loopback.h"
#include "support/TestDaemon.h"

using namespace clitest;
using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

namespace {
// The summary's lines without their times, which vary.
std::vector<std::string> Summary(const std::string& out) {
  std::vector<std::string> lines;
  // The pattern is anchored at the end of the line, so "x: kept (0.42 s)" becomes "x: kept", while
  // a line with no closing time passes through unchanged. What is left can be compared exactly.
  for (const std::string& line : Lines(out))
    lines.push_back(std::regex_replace(line, std::regex(R"( \([0-9.]+ s\)$)"), ""));
  return lines;
}

// Three gateways: the first with no daemon, then two daemons.
struct Fleet {
  // EXPECT_TRUE, since gtest's ASSERT macros return from the enclosing function and do not compile
  // in a constructor. A daemon that did not start therefore fails the test but lets its body go
  // on.
  Fleet() {
    for (TestDaemon* d : {&b, &c}) EXPECT_TRUE(d->Start()) << d->Log();
    dir.Write("gw.cvn", DocumentBytes("", *SampleFirewall()));
    // [down] comes first, so a canary of one falls on the address without a daemon. c is written
    // with its port and b without, which is why the expected lines name c as Address() plus
    // ":9500".
    dir.Write("hosts", "# the gateways\n[down]\n" + none + "  # nothing listens here\n[up]\n" +
                           b.Address() + "\n" + c.Address() + ":9500\n");
  }
  // As b's user, trusting both daemons' keys.
  CliRun Run(std::vector<std::string> args) const {
    // As supplies one login, b's, for the whole run, so c has to accept the same one; Fleet leaves
    // both daemons' options as they are. c's key is added to the config directory that the run
    // already has.
    CliRun run = As(b, std::move(args));
    TrustIn(run.env["XDG_CONFIG_HOME"], c);
    return run;
  }
  const std::string none = LoopbackAddress();
  TestDaemon b, c;
  TempDir dir;
};
}  // namespace

TEST(HostsFile, HostsGroupsCommentsAndFaults) {
  const struct {
    const char* text;
    const char* group;
    std::vector<std::string> hosts;
    const char* error;  // empty: read
  } cases[] = {
      {"gw1\n# a comment\n  gw2:9501  # two\n", "", {"gw1", "gw2:9501"}, ""},
      {"gw0\n[edge]\ngw1\n[core]\ngw2\n", "", {"gw0", "gw1", "gw2"}, ""},
      {"gw0\n[edge]\ngw1\n[core]\ngw2\n[edge]\ngw3\n", "edge", {"gw1", "gw3"}, ""},
      {"[edge]\ngw1\n", "core", {}, "no group [core]"},
      {"gw1 gw2\n", "", {}, "line 1: one HOST[:PORT] a line"},
      {"gw1\n[edge\n", "", {}, "line 2: a group is written [NAME]"},
  };
  // hosts and why start empty for each row, so a successful reading must also leave why empty. An
  // empty group selects every host, including those above the first heading; "edge" gathers both
  // of its sections, gw1 and gw3.
  for (const auto& c : cases) {
    std::vector<FleetHost> hosts;
    std::string why;
    const bool ok = ParseHostsText(c.text, c.group, hosts, why);
    EXPECT_EQ(ok, *c.error == 0) << c.text;
    EXPECT_EQ(why, c.error) << c.text;
    std::vector<std::string> names;
    for (const FleetHost& h : hosts) names.push_back(h.host);
    // After a fault the hosts are not compared, so the table promises nothing about what a failed
    // reading leaves in them.
    if (ok) {
      EXPECT_EQ(names, c.hosts) << c.text;
    }
  }
}

TEST(Credentials, HostThenGroupThenAnyAndOwnerOnly) {
  Credentials creds;
  std::string why;
  // The password is the rest of the line, spaces included, so alice's is "pass word".
  ASSERT_TRUE(creds.Parse("# who logs in where\ngw1 alice pass word\n[edge] bob b0b\n* carol c\n",
                          why))
      << why;
  // gw1 fits its own line, the [edge] line and *, and its own line wins. gw2 has no line and falls
  // back to its group; gw3 has no group either and falls back to *.
  EXPECT_EQ(creds.For("gw1", "edge")->password, "pass word");
  EXPECT_EQ(creds.For("gw2", "edge")->user, "bob");
  EXPECT_EQ(creds.For("gw3", "")->user, "carol");
  EXPECT_FALSE(Credentials().Parse("gw1 alice\n", why));
  EXPECT_EQ(why, "line 1: PATTERN USER PASSWORD");

  TempDir dir;
  dir.Write("creds", "* admin secret\n");
  // The same content is loaded twice with only the mode changed: 0644 lets group and others read
  // it, 0600 the owner alone. The refusal can therefore come from nothing but the permissions.
  chmod(dir.File("creds").c_str(), 0644);
  EXPECT_FALSE(Credentials().Load(dir.File("creds"), why));
  EXPECT_NE(why.find("refused, it must be yours and readable by you alone"), std::string::npos);
  chmod(dir.File("creds").c_str(), 0600);
  EXPECT_TRUE(Credentials().Load(dir.File("creds"), why)) << why;
}

// A canary that fails stops the run: the rest are not tried, and say so.
TEST(CliFleet, AFailedCanaryLeavesTheRestUntried) {
  Fleet f;
  const CliResult r =
      RunCorvaneCli(f.Run({"push", f.dir.File("gw.cvn"), "--hosts", f.dir.File("hosts"), "--canary", "1"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Summary(r.out),
            (std::vector<std::string>{f.none + ": unreachable: " + f.none + ": Connection refused",
                                      f.b.Address() + ": not tried",
                                      f.c.Address() + ":9500: not tried",
                                      "3 gateways: 1 unreachable, 2 not tried"}));
  // The summary is the client's word; the empty change logs confirm from the daemons' side that no
  // upload arrived.
  EXPECT_TRUE(ChangeLog(f.b).empty());
  EXPECT_TRUE(ChangeLog(f.c).empty());
}

// --keep-going goes on past it; each gateway kept its own upload.
TEST(CliFleet, KeepGoingPushesTheRestAndJsonSaysWhatBecameOfEach) {
  Fleet f;
  const CliResult r = RunCorvaneCli(f.Run({"push", f.dir.File("gw.cvn"), "--hosts",
                                           f.dir.File("hosts"), "--canary", "1", "--keep-going",
                                           "--jobs", "1", "--format", "json"}));
  // One unreachable gateway is enough for status 1, though the other two kept the document.
  EXPECT_EQ(r.status, 1) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  ASSERT_EQ(json.size(), 3u) << r.out;
  EXPECT_EQ(json[0]["result"], "unreachable");
  EXPECT_EQ(json[1]["result"], "kept");
  EXPECT_EQ(json[2]["result"], "kept");
  // Counted before the second push below, which goes to the same two daemons.
  for (const TestDaemon* d : {&f.b, &f.c}) EXPECT_EQ(ChangeLog(*d).size(), 1u) << d->Log();

  // The group that is up: every gateway kept it, so the run succeeds.
  const CliResult up = RunCorvaneCli(
      f.Run({"push", f.dir.File("gw.cvn"), "--hosts", f.dir.File("hosts"), "--group", "up"}));
  EXPECT_EQ(up.status, 0) << up.out << up.err;
  EXPECT_EQ(Summary(up.out).back(), "2 gateways: 2 kept");
}

// drift names the gateways that differ from the document, with the difference.
TEST(CliFleet, DriftListsTheGatewaysThatDiffer) {
  Fleet f;
  const std::string doc = f.dir.File("gw.cvn");
  ASSERT_EQ(RunCorvaneCli(f.Run({"push", doc, "--hosts", f.dir.File("hosts"), "--group", "up"})).status, 0);
  EXPECT_EQ(RunCorvaneCli(f.Run({"drift", doc, "--hosts", f.dir.File("hosts"), "--group", "up"})).status,
            0);
  // Both gateways were in step until here. Deleting on c alone leaves b as the control, which must
  // still be reported in step.
  ASSERT_EQ(RunCorvaneCli(f.Run({"delete", f.c.Address(), "input", "1"})).status, 0);
  const CliResult r =
      RunCorvaneCli(f.Run({"drift", doc, "--hosts", f.dir.File("hosts"), "--group", "up"}));
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = Summary(r.out);
  // Each gateway's differences stand before its line.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], f.b.Address() + ": in step");
  // rfind from position 0 is a prefix test; the rule's own text after it is left open. The + marks
  // a rule that the document has and the gateway lacks.
  EXPECT_EQ(lines[1].rfind(f.c.Address() + ":9500: + input rule 1: ", 0), 0u) << r.out;
  EXPECT_EQ(lines[2], f.c.Address() + ":9500: differs");
  EXPECT_EQ(lines[3], "2 gateways: 1 in step, 1 differs");
}

// Per-gateway credentials; a file others could read is refused.
TEST(CliFleet, CredentialsGiveEachGatewayItsUser) {
  TestDaemon b, c;
  // c gets a login of its own, so no single user and password serves both daemons: c must be
  // matched by its own line in the file, and b by the * line.
  c.Options().user = "carol";
  c.Options().password = "other pass";
  for (TestDaemon* d : {&b, &c}) ASSERT_TRUE(d->Start()) << d->Log();
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("", *SampleFirewall()));
  dir.Write("creds", c.Address() + " carol other pass\n* admin secret\n");
  chmod(dir.File("creds").c_str(), 0644);
  CliRun run;
  run.args = {"push", dir.File("gw.cvn"), b.Address(), c.Address(), "--credentials", dir.File("creds")};
  run.env["XDG_CONFIG_HOME"] = TrustIn(TrustingConfig(b), c);
  const CliResult refused = RunCorvaneCli(run);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("must be yours and readable by you alone"), std::string::npos);
  chmod(dir.File("creds").c_str(), 0600);
  const CliResult r = RunCorvaneCli(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Summary(r.out).back(), "2 gateways: 2 kept");
}

// Each run trusts its gateway's key as the command line says: unknown keys
// are refused, --accept-new pins each gateway's own, though the runs pin
// into one file at the same time.
TEST(CliFleet, TrustOptionsReachEveryRun) {
  TestDaemon d[4];
  for (TestDaemon& one : d) ASSERT_TRUE(one.Start()) << one.Log();
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("", *SampleFirewall()));
  CliRun run = As(d[0], {"push", dir.File("gw.cvn")});
  for (const TestDaemon& one : d) run.args.push_back(one.Address());
  // Replaces the config directory that As set, so the first run knows none of the four keys.
  run.env["XDG_CONFIG_HOME"] = dir.File("config");
  const CliResult unknown = RunCorvaneCli(run);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(Summary(unknown.out).back(), "4 gateways: 4 unreachable") << unknown.out;
  run.args.push_back("--accept-new");
  const CliResult accepted = RunCorvaneCli(run);
  EXPECT_EQ(accepted.status, 0) << accepted.out << accepted.err;
  EXPECT_EQ(Summary(accepted.out).back(), "4 gateways: 4 kept");
  // Takes --accept-new off again, so this run can rely only on the pinned keys. Had one pin been
  // lost while the runs wrote to the same file, its gateway would be unreachable and the status 1.
  run.args.pop_back();
  const CliResult pinned = RunCorvaneCli(run);
  EXPECT_EQ(pinned.status, 0) << "the keys were not pinned: " << pinned.out << pinned.err;
}
