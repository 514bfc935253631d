// show, pull and push against document files and real daemons.
#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "proto/Vocabulary.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

// This is the order in which show and list print the chains. ExpectedListing follows it, so
// another order here would fail the comparisons.
const std::vector<uint16_t> kAllChains = {chain::kForward, chain::kOutput, chain::kInput};

TEST(CliShow, PrintsTheHostThenEachChainsPolicyAndRuleLines) {
  TempDir dir;
  const auto data = SampleFirewall();
  dir.Write("gw.cvn", DocumentBytes("gw1.example.org", *data));
  const CliResult r = RunCorvaneCli({"show", dir.File("gw.cvn")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expected rule lines come from the library's own formatter. What is tested is that show
  // prints the host, policies and rules completely and in order, not how a rule is worded.
  EXPECT_EQ(Lines(r.out), ExpectedListing("gw1.example.org", *data, kAllChains));
}

// add and policy edit a document without a gateway: a missing file starts
// as empty chains accepting, a rule without --action takes its chain's
// policy, the host the file names stays, and a refused edit leaves it.
TEST(CliDocumentEdits, PolicyAndAddChangeTheFileAlone) {
  TempDir dir;
  const std::string doc = dir.File("new.cvn");
  // The steps share one file and build on each other. The input policy becomes block first, so the
  // icmp rule added without --action is stored as block. The last two steps must be refused:
  // convert is not accepted as a policy of the input chain, and 300 is too large for a part of an
  // address.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } steps[] = {
      {{"policy", doc, "input", "block"}, 0, doc + ": the input policy is now block\n"},
      {{"add", doc, "input", "--proto", "icmp"}, 0, doc + ": rule added to the input chain\n"},
      {{"add", doc, "forward", "--src", "10.0.0.0/A", "--action", "convert"}, 0,
       doc + ": rule added to the forward chain\n"},
      {{"policy", doc, "input", "convert"}, 2, ""},
      {{"add", doc, "output", "--src", "300.0.0.0/A"}, 2, ""},
  };
  for (const auto& step : steps) {
    const CliResult r = RunCorvaneCli(step.args);
    EXPECT_EQ(r.status, step.status) << step.args[0] << " " << r.err;
    // For refused steps only the status is checked, so their text is left empty in the table.
    if (step.status == 0) {
      EXPECT_EQ(r.out, step.said);
    }
  }
  const CliResult shown = RunCorvaneCli({"show", doc});
  std::vector<std::string> lines;
  // Each line is reduced to its first and last field, so "input\tblock" becomes "input block" and
  // a rule keeps its source and action. A line without a tab is kept whole with a space added,
  // which turns the empty host line of the new file into a single space.
  for (const std::string& line : Lines(shown.out)) {
    const size_t tab = line.find('\t'), last = line.rfind('\t');
    lines.push_back(line.substr(0, tab) + " " + (tab == std::string::npos ? "" : line.substr(last + 1)));
  }
  // The refused steps left no trace: the input policy is still block, and the output chain has no
  // rule.
  EXPECT_EQ(lines, (std::vector<std::string>{" ", "forward accept", "10.0.0.0 convert",
                                             "output accept", "input block", "Any host block"}))
      << shown.out;

  dir.Write("named.cvn", DocumentBytes("gw1.example.org", *SampleFirewall()));
  ASSERT_EQ(RunCorvaneCli({"policy", dir.File("named.cvn"), "forward", "block"}).status, 0);
  EXPECT_EQ(Lines(RunCorvaneCli({"show", dir.File("named.cvn")}).out).front(), "gw1.example.org");
}

TEST(CliShow, FileFaultsGiveTheDesktopsMessages) {
  TempDir dir;
  // The length is passed because the text ends in a zero byte, which would otherwise be taken for
  // the end of the string.
  dir.Write("bad.cvn", std::string("\x02XY\x00", 4));
  const std::string whole = DocumentBytes("gw", *SampleFirewall());
  // Cutting 10 bytes off the end leaves the beginning intact, so the reader accepts the start of
  // the file and then runs out of data.
  dir.Write("short.cvn", whole.substr(0, whole.size() - 10));
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir.File("bad.cvn"), "Incorrect data in file bad.cvn\n"},
      {dir.File("short.cvn"), "Unexpected file format.\n"},
      {dir.File("missing.cvn"),
       "Failed to open document.\n" + dir.File("missing.cvn") + ": No such file or directory\n"},
      {dir.Path(), "Failed to open document.\n" + dir.Path() + ": Is a directory\n"},
  };
  // Every fault ends with status 1 and prints nothing on standard output. Wrong data is reported
  // with the bare file name, while a file that cannot be opened is given with its full path and
  // the system's reason.
  for (const Case& c : cases) {
    const CliResult r = RunCorvaneCli({"show", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliPull, WritesTheDocumentOfTheGatewayUnderTheHostNameGiven) {
  const std::string host = LoopbackAddress();
  const auto data = SampleFirewall();
  // The daemon's state names another host on purpose. The file is expected to carry the address
  // given on the command line, so the stored name must not get through.
  const auto daemon = Daemon(host, DocumentBytes("elsewhere", *data));
  const TestDaemon& d = *daemon;
  ASSERT_TRUE(daemon->Start()) << d.Log();
  TempDir dir;
  // The target exists already; comparing all its bytes below also shows that nothing of the old
  // contents is left.
  dir.Write("old.cvn", "previous contents");
  const CliResult r = RunCorvaneCli(As(d, {"pull", host, dir.File("old.cvn")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("old.cvn"), DocumentBytes(host, *data));
}

TEST(CliPull, AFailedLoadLeavesTheFileAsItWas) {
  // The run does not get as far as a login, so any user and password will do. The file must not be
  // touched before the gateway's state has arrived.
  const std::string host = LoopbackAddress();
  TempDir dir;
  dir.Write("keep.cvn", "previous contents");
  // Nobody listens on this address.
  const CliResult r = RunCorvaneCli({"pull", host, dir.File("keep.cvn")},
                                    {{"CORVANE_USER", "u"}, {"CORVANE_PASSWORD", "p"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unable to connect to host\n" + host + ": Connection refused\n");
  EXPECT_EQ(dir.Read("keep.cvn"), "previous contents");
}

TEST(CliPull, AFileThatCannotBeWrittenIsReported) {
  const std::string host = LoopbackAddress();
  const auto daemon = Daemon(host);
  ASSERT_TRUE(daemon->Start()) << daemon->Log();
  TempDir dir;
  const CliResult r =
      RunCorvaneCli(As(*daemon, {"pull", host, dir.File("no-such-dir/gw.cvn")}));
  EXPECT_EQ(r.status, 1);
  // Saving starts with a temporary file for the target, so the missing folder is noticed there,
  // and the message names both the step and the path that was asked for.
  EXPECT_EQ(r.err, "Failed to save document.\ncannot create a temporary file for " +
                       dir.File("no-such-dir/gw.cvn") + ": No such file or directory\n");
}

TEST(CliPush, UploadsToTheFilesHostInTheDesktopsOrder) {
  TestDaemon d;
  const std::string& host = d.Address();
  ASSERT_TRUE(d.Start()) << d.Log();
  TempDir dir;
  const auto data = SampleFirewall();
  // The file is written with the daemon's address as its host, because the push below names no
  // host and takes its destination from the document.
  dir.Write("gw.cvn", DocumentBytes(host, *data));
  const CliResult r = RunCorvaneCli(As(d, {"push", dir.File("gw.cvn")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, host + ": uploaded\n");
  // One line for the whole upload, none per request.
  EXPECT_EQ(ChangeLog(d), (std::vector<std::string>{
                              "applied the whole upload: forward chain 2 rules, policy convert; "
                              "output chain 1 rule, policy accept; input chain 3 rules, policy block",
                          }));
  // What the gateway holds now is what the file holds.
  const CliResult back = RunCorvaneCli(As(d, {"pull", host, dir.File("back.cvn")}));
  // There is no use in comparing the files if the second one was not written, so the test stops
  // here on failure.
  ASSERT_EQ(back.status, 0) << back.err;
  // Whole files can be compared because both carry the same host name: the address stored above is
  // also the one given to pull.
  EXPECT_EQ(dir.Read("back.cvn"), dir.Read("gw.cvn"));
}

TEST(CliPush, GoesToEachHostNamedAndReportsEach) {
  TestDaemon first;
  TestDaemon second;
  const std::string& hostB = first.Address();
  const std::string hostC = LoopbackAddress();  // no daemon there
  const std::string& hostD = second.Address();
  ASSERT_TRUE(first.Start()) << first.Log();
  ASSERT_TRUE(second.Start()) << second.Log();
  TempDir dir;
  const auto data = SampleFirewall();
  // The host in the file is an address of its own. Hosts named on the command line take its place,
  // so the summary below counts 3 gateways and not 4.
  dir.Write("gw.cvn", DocumentBytes(LoopbackAddress(), *data));
  // The host without a daemon fails; the others, pushed at the same time, are
  // served. One line per host says what became of it.
  CliRun push = As(first, {"push", dir.File("gw.cvn"), hostB, hostC, hostD});
  // As has trusted the first daemon's key only. The second key goes into the same folder, because
  // a single run has one configuration for all its hosts.
  TrustIn(push.env["XDG_CONFIG_HOME"], second);
  const CliResult r = RunCorvaneCli(push);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  // Details in brackets at the end of a line are cut off before comparing. Where there are none,
  // find returns npos and substr keeps the whole line.
  for (const std::string& line : Lines(r.out)) lines.push_back(line.substr(0, line.find(" (")));
  EXPECT_EQ(lines, (std::vector<std::string>{hostB + ": kept",
                                             hostC + ": unreachable: " + hostC + ": Connection refused",
                                             hostD + ": kept", "3 gateways: 2 kept, 1 unreachable"}));
  // The report alone does not prove an upload, so each daemon is asked for its rules, in a run
  // with its own user and key.
  for (const TestDaemon* d : {&first, &second}) {
    const CliResult l = RunCorvaneCli(As(*d, {"list", d->Address()}));
    EXPECT_EQ(Lines(l.out), ExpectedListing(d->Address(), *data, kAllChains));
  }
}

TEST(CliPush, AFileWithoutAHostNeedsHostsNamed) {
  TempDir dir;
  dir.Write("nohost.cvn", DocumentBytes("", *SampleFirewall()));
  const CliResult r = RunCorvaneCli({"push", dir.File("nohost.cvn")});
  // A missing destination counts as wrong use of the command, status 2, and not as a failed
  // upload, which gives 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("names no host"), std::string::npos) << r.err;
}
}  // namespace
