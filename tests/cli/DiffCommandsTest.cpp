// diff between document files and between a gateway and a document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "model/CRuleList.h"
#include "proto/Vocabulary.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;

// The sample with its input policy accept and its second forward rule gone.
std::unique_ptr<CMasqData> Edited() {
  // RemoveAt counts from 0 while the commands number rules from 1, so index 1 is the rule they
  // print as forward rule 2.
  auto data = SampleFirewall();
  data->SetPolicy(chain::kInput, action::kAccept);
  data->GetRuleList(chain::kForward)->RemoveAt(1);
  return data;
}

// A minus marks a rule that the second side lacks, with its number on the first side; a tilde
// marks a changed policy, old value first. Chains come in the order forward, output, input, and
// the unchanged output chain gives no line.
const std::vector<std::string> kEditedLines = {
    "- forward rule 2: accept tcp 10.0.0.0/8:1024,2048 → 192.0.2.1:80",
    "~ input policy: block → accept",
};
}  // namespace

// The exit status separates three outcomes: 0 when the firewalls are alike, 1 when they differ,
// and 2 when no comparison was possible, whether a file is missing or an argument is.
TEST(CliDiff, DocumentsExitStatusesAndLines) {
  TempDir dir;
  dir.Write("a.cvn", DocumentBytes("gw", *SampleFirewall()));
  dir.Write("same.cvn", DocumentBytes("other host", *SampleFirewall()));
  dir.Write("b.cvn", DocumentBytes("gw", *Edited()));
  const CliResult differ = RunCorvaneCli({"diff", dir.File("a.cvn"), dir.File("b.cvn")});
  EXPECT_EQ(differ.status, 1) << differ.err;
  EXPECT_EQ(Lines(differ.out), kEditedLines);
  const CliResult same = RunCorvaneCli({"diff", dir.File("a.cvn"), dir.File("same.cvn")});
  EXPECT_EQ(same.status, 0) << same.err;  // the host name is no part of the firewall
  EXPECT_EQ(same.out, "");
  const CliResult missing = RunCorvaneCli({"diff", dir.File("a.cvn"), dir.File("none.cvn")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  const CliResult usage = RunCorvaneCli({"diff", dir.File("a.cvn")});
  EXPECT_EQ(usage.status, 2);
}

TEST(CliDiff, JsonGivesEachDifferenceWithBothRules) {
  TempDir dir;
  dir.Write("a.cvn", DocumentBytes("gw", *SampleFirewall()));
  dir.Write("b.cvn", DocumentBytes("gw", *Edited()));
  const CliResult r =
      RunCorvaneCli({"diff", dir.File("a.cvn"), dir.File("b.cvn"), "--format", "json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["differ"], true);
  // Only chains with a difference are listed. The output chain is the same on both sides, so index
  // 1 is the input chain, not output. The size is asserted first because the lines below index
  // into the array.
  ASSERT_EQ(j["chains"].size(), 2u);
  const auto& removed = j["chains"][0]["rules"][0];
  EXPECT_EQ(j["chains"][0]["name"], "forward");
  EXPECT_EQ(removed["change"], "removed");
  // Rule numbers count from 1 here as well. The removed rule has no place on the second side, so
  // its number there is null, and its content is given under "was".
  EXPECT_EQ(removed["before"], 2);
  EXPECT_TRUE(removed["after"].is_null());
  EXPECT_EQ(removed["was"]["destination"]["ports"], nlohmann::json::array({80}));
  EXPECT_EQ(removed["line"], kEditedLines[0]);
  EXPECT_EQ(j["chains"][1]["policy"]["before"], "block");
  EXPECT_EQ(j["chains"][1]["policy"]["after"], "accept");
}

// The gateway is the first side and the document the second, so the signs read as the effect of a
// push: a minus is a rule the gateway would lose.
TEST(CliDiff, GatewayAgainstADocumentSaysWhatAPushWouldChange) {
  const std::string host = LoopbackAddress();
  const auto daemon = Daemon(host, DocumentBytes("gw", *SampleFirewall()));
  ASSERT_TRUE(daemon->Start()) << daemon->Log();
  TempDir dir;
  dir.Write("b.cvn", DocumentBytes("gw", *Edited()));
  const CliResult r = RunCorvaneCli(As(*daemon, {"diff", host, dir.File("b.cvn")}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Lines(r.out), kEditedLines);
  EXPECT_TRUE(ChangeLog(*daemon).empty());  // nothing was changed
}

namespace {
// A daemon with the sample firewall and three revisions after the one it
// started with: the input policy accept, forward rule 2 deleted, a rule
// added to output.
std::unique_ptr<testing_support::TestDaemon> DaemonWithRevisions(const std::string& host) {
  auto d = Daemon(host, DocumentBytes("gw", *SampleFirewall()));
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(d->Start()) << d->Log();
  // Each change is a run of its own and makes one revision. Revision 1 is the state at start, 2
  // the input policy, 3 the deletion and 4 the added output rule; the tests below count on these
  // numbers.
  for (std::vector<std::string> change : {
           std::vector<std::string>{"policy", host, "input", "accept", "--yes"},
           {"delete", host, "forward", "2"},
           {"add", host, "output", "--proto", "udp", "--dst", "10.0.0.1", "--dst-service", "53",
            "--action", "accept"},
       }) {
    const CliResult r = RunCorvaneCli(As(*d, change));
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return d;
}
}  // namespace

TEST(CliHistory, ListsTheRevisionsNewestFirst) {
  const std::string host = LoopbackAddress();
  const auto d = DaemonWithRevisions(host);
  const CliResult r = RunCorvaneCli(As(*d, {"history", host}));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // A search from position 0 backwards can only match at the start of the line, so this checks for
  // a prefix. The tab after the 4 rules out a number such as 40.
  EXPECT_EQ(lines[0].rfind("4\t", 0), 0u);
  // The time and the full address differ from run to run, so only the fixed text around them is
  // looked for.
  EXPECT_NE(lines[0].find(" UTC\tadmin\t127."), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\toutput: rule 2 added (accept udp any → 10.0.0.1:53)"),
            std::string::npos)
      << lines[0];
  // With the newest first, index 2 is revision 2 and index 3 is revision 1. The latter was made by
  // no client, which is why dashes stand for its user and address.
  EXPECT_NE(lines[2].find("\tinput: policy block → accept"), std::string::npos);
  EXPECT_NE(lines[3].find("\t-\t-\tfirewall at start"), std::string::npos) << lines[3];

  const CliResult j = RunCorvaneCli(As(*d, {"history", host, "--format", "json"}));
  const auto doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["revisions"].size(), 4u);
  // Index 1 is again the second newest, number 3 of 4.
  EXPECT_EQ(doc["revisions"][1]["number"], 3);
  EXPECT_EQ(doc["revisions"][1]["user"], "admin");
}

TEST(CliDiff, RevisionsOfAGatewayAndADocument) {
  const std::string host = LoopbackAddress();
  const auto d = DaemonWithRevisions(host);
  TempDir dir;
  dir.Write("sample.cvn", DocumentBytes("gw", *SampleFirewall()));
  // With one number, a revision is compared with the one before it, so 3 shows just the deletion
  // made between 2 and 3; without a number, the newest step from 3 to 4 is shown. Two operands are
  // compared from left to right and can mix revisions with a document. Revision 2 against the
  // sample differs in the input policy alone, because the forward rule was not deleted until
  // revision 3.
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {{"diff", host}, 1, {"+ output rule 2: accept udp any → 10.0.0.1:53"}},
      {{"diff", host, "3"}, 1, {kEditedLines[0]}},
      {{"diff", host, "1", "3"}, 1, kEditedLines},
      {{"diff", host, "3", "3"}, 0, {}},
      {{"diff", host, dir.File("sample.cvn"), "1"}, 0, {}},
      {{"diff", host, "2", dir.File("sample.cvn")}, 1, {"~ input policy: accept → block"}},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCorvaneCli(As(*d, c.args));
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(Lines(r.out), c.lines) << c.args.back();
  }
  // Neither request has two sides to compare: 9 lies beyond the newest revision, 4, and 1 has no
  // predecessor. Both end with 2, since 1 would mean that a difference was found.
  const CliResult missing = RunCorvaneCli(As(*d, {"diff", host, "9"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, host + ": no revision 9 is kept\n");
  const CliResult first = RunCorvaneCli(As(*d, {"diff", host, "1"}));
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(first.err, host + ": no revision before 1 is kept\n");
  EXPECT_EQ(RunCorvaneCli(As(*d, {"diff", host, "x"})).status, 2);
}

TEST(CliRevert, ShowsWhatChangesAsksAndRevertsAsANewRevision) {
  const std::string host = LoopbackAddress();
  const auto d = DaemonWithRevisions(host);
  // These are the three changes turned round, from revision 4 back to 1: the deleted rule returns,
  // the added one goes, and the policy changes back to block.
  const std::vector<std::string> undo = {
      "+ forward rule 2: accept tcp 10.0.0.0/8:1024,2048 → 192.0.2.1:80",
      "- output rule 2: accept udp any → 10.0.0.1:53",
      "~ input policy: accept → block",
  };
  // Without --yes the command has to ask, and the run has no terminal to answer on. It still
  // prints the changes, but stops with status 1.
  const CliResult asked = RunCorvaneCli(As(*d, {"revert", host, "1"}));
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(Lines(asked.out), undo);
  EXPECT_NE(asked.err.find("nothing was sent"), std::string::npos) << asked.err;

  const CliResult done = RunCorvaneCli(As(*d, {"revert", host, "1", "--yes"}));
  EXPECT_EQ(done.status, 0) << done.err;
  auto lines = undo;
  lines.push_back(host + ": reverted to revision 1");
  EXPECT_EQ(Lines(done.out), lines);
  TempDir dir;
  ASSERT_EQ(RunCorvaneCli(As(*d, {"pull", host, dir.File("now.cvn")})).status, 0);
  // The states are compared rather than the file bytes, because the pulled document also carries a
  // host name, which the sample lacks.
  EXPECT_EQ(ReadDocument(dir.Read("now.cvn"))->State(), SampleFirewall()->State());
  // The revert is itself recorded as the newest entry, so the earlier revisions are not cut off by
  // going back.
  const CliResult history = RunCorvaneCli(As(*d, {"history", host}));
  EXPECT_NE(Lines(history.out).at(0).find("\trevert to revision 1: "), std::string::npos)
      << history.out;

  // A second revert finds nothing to change. That counts as success, with a message in place of
  // the list of differences.
  const CliResult again = RunCorvaneCli(As(*d, {"revert", host, "1", "--yes"}));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(Lines(again.out),
            std::vector<std::string>{host + ": the firewall is already as revision 1; nothing was sent"});
}

TEST(CliPush, DryRunAndDiffSayWhatAPushChanges) {
  const std::string host = LoopbackAddress();
  const auto d = Daemon(host, DocumentBytes("gw", *SampleFirewall()));
  ASSERT_TRUE(d->Start()) << d->Log();
  TempDir dir;
  dir.Write("b.cvn", DocumentBytes("gw", *Edited()));
  const CliResult dry = RunCorvaneCli(As(*d, {"push", dir.File("b.cvn"), host, "--dry-run"}));
  // A dry run ends with 0 although there are differences, unlike diff, which would return 1 for
  // the same pair.
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Lines(dry.out), (std::vector<std::string>{host + ": " + kEditedLines[0],
                                                      host + ": " + kEditedLines[1],
                                                      host + ": not uploaded (--dry-run)"}));
  // An empty change log shows that the gateway was left alone, so the push that follows still has
  // both changes to make.
  EXPECT_TRUE(ChangeLog(*d).empty());
  const CliResult pushed = RunCorvaneCli(As(*d, {"push", dir.File("b.cvn"), host, "--diff"}));
  EXPECT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(Lines(pushed.out).back(), host + ": uploaded");
  // After the upload the gateway holds what the file holds, so the same dry run now has nothing to
  // list.
  const CliResult none = RunCorvaneCli(As(*d, {"push", dir.File("b.cvn"), host, "--dry-run"}));
  EXPECT_EQ(Lines(none.out).front(), host + ": no difference");
  EXPECT_EQ(RunCorvaneCli({"list", host, "--dry-run"}).status, 2);
}

TEST(CliHistory, AGatewayThatKeepsNoRevisionsSaysSo) {
  const std::string host = LoopbackAddress();
  const auto d = Daemon(host);
  // The option has to be set before Start, which launches the daemon with it.
  d->Options().extraArgs = {"--history", "0"};
  ASSERT_TRUE(d->Start()) << d->Log();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"history", host}, {"revert", host, "1", "--yes"}}) {
    const CliResult r = RunCorvaneCli(As(*d, args));
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, host + ": the gateway keeps no revisions\n") << args[0];
  }
  // The same message comes with status 2 here, not 1 as for history and revert, because 1 from
  // diff stands for a difference.
  const CliResult diff = RunCorvaneCli(As(*d, {"diff", host, "1"}));
  EXPECT_EQ(diff.status, 2);
  EXPECT_EQ(diff.err, host + ": the gateway keeps no revisions\n");
}
