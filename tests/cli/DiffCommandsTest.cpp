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
  auto data = SampleFirewall();
  data->SetPolicy(chain::kInput, action::kAccept);
  data->GetRuleList(chain::kForward)->RemoveAt(1);
  return data;
}

const std::vector<std::string> kEditedLines = {
    "- forward rule 2: accept tcp 10.0.0.0/8:1024,2048 → 192.0.2.1:80",
    "~ input policy: block → accept",
};
}  // namespace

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
  ASSERT_EQ(j["chains"].size(), 2u);
  const auto& removed = j["chains"][0]["rules"][0];
  EXPECT_EQ(j["chains"][0]["name"], "forward");
  EXPECT_EQ(removed["change"], "removed");
  EXPECT_EQ(removed["before"], 2);
  EXPECT_TRUE(removed["after"].is_null());
  EXPECT_EQ(removed["was"]["destination"]["ports"], nlohmann::json::array({80}));
  EXPECT_EQ(removed["line"], kEditedLines[0]);
  EXPECT_EQ(j["chains"][1]["policy"]["before"], "block");
  EXPECT_EQ(j["chains"][1]["policy"]["after"], "accept");
}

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
