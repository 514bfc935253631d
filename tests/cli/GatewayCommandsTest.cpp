// list, masq, add, delete, policy and script against a real corvaned.
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "app/Messages.h"
#include "editor/CRuleForm.h"
#include "editor/RuleDialogIds.h"
#include "proto/MasqLine.h"
#include "proto/Vocabulary.h"
#include "support/DaemonRules.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

// A daemon holding the sample firewall.
struct SampleGateway {
  // Builds the daemon but does not start it; each test calls Start itself and can stop with the
  // daemon's log if that fails. masq holds one flow a line, as the protocol, the inside address,
  // the outside address and the masquerading port.
  explicit SampleGateway(const std::string& address, std::vector<std::string> masq = {})
      : data(SampleFirewall()), owned(Daemon(address, DocumentBytes("state", *data), masq)) {}
  // The order of these members matters: data is initialized first because owned is built from
  // *data, and daemon is bound last because it refers to *owned. data also stays behind as the
  // "before" state that tests compare with.
  std::unique_ptr<CMasqData> data;
  std::unique_ptr<TestDaemon> owned;
  TestDaemon& daemon = *owned;
};

// Follows the question's own text on stderr when a command that needs a yes is run without --yes.
const std::string kNothingSent =
    "corvane-cli: nothing was sent; --yes answers the question with yes\n";

// The gateway's firewall as a pull writes it.
std::unique_ptr<CMasqData> Pulled(const TestDaemon& d) {
  // The directory lives until the return, so the file is read before it goes. Only an EXPECT is
  // possible here, as gtest's ASSERT macros need a function that returns void.
  TempDir dir;
  const CliResult r = RunCorvaneCli(As(d, {"pull", d.Address(), dir.File("now.cvn")}));
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadDocument(dir.Read("now.cvn"));
}

TEST(CliList, AllChainsInTheOrderForwardOutputInput) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult r = RunCorvaneCli(As(g.daemon, {"list", host}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expectation is built from the same firewall the daemon was loaded with, and the order of
  // the chains passed in is the order the output must have.
  EXPECT_EQ(Lines(r.out), ExpectedListing(host, *g.data,
                                          {chain::kForward, chain::kOutput, chain::kInput}));
}

TEST(CliList, OneChainByName) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult r = RunCorvaneCli(As(g.daemon, {"list", host, "input"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), ExpectedListing(host, *g.data, {chain::kInput}));
}

TEST(CliList, CountersAddTwoColumnsOnlyWhenAsked) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  // The counts are chosen around the shortening of large numbers: 9999 is still printed in full,
  // while 123456789 becomes 123M.
  RuleEntry counted = RuleEntry::NewRule();
  counted.flags = action::kAccept;
  counted.packetCount = 9999;
  counted.byteCount = 123456789;
  // Added to the daemon directly and at the end of the chain, so the counted rule is the last line
  // of the listing and the sample's own rule stands before it.
  ASSERT_TRUE(testing_support::AddRules(g.daemon, chain::kOutput, {counted}));
  const CliResult plain = RunCorvaneCli(As(g.daemon, {"list", host, "output"}));
  const CliResult with =
      RunCorvaneCli(As(g.daemon, {"list", host, "output", "--counters"}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(with.status, 0) << with.err;
  const std::vector<std::string> lines = Lines(plain.out), counters = Lines(with.out);
  ASSERT_EQ(lines.size(), counters.size());
  // The sample's output chain holds one rule, so there are four lines: host, chain, that rule and
  // the counted one. The check also keeps the fixed indexes and back() below within range.
  ASSERT_GE(lines.size(), 3u);
  // Host and chain lines as they are; each rule line with its two counters.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(counters[i], lines[i]);
  // Stops one short of the end, since the last line is the counted rule. The sample's rules have
  // seen no traffic, so both of their columns are 0.
  for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_EQ(counters[i], lines[i] + "\t0\t0");
  EXPECT_EQ(counters.back(), lines.back() + "\t9999\t123M");
}

TEST(CliMasq, LinesAsTheMasqueradingDialogShowsThem) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host, {"tcp 10.0.0.5:1025 192.0.2.1:80 3000",
                                 "udp 10.0.0.6:5353 198.51.100.2:53 3001"});
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const MasqEntry a{.protocol = protocol::kTcp,
                    .srcPort = 1025,
                    .dstPort = 80,
                    .masqPort = 3000,
                    .src = {10, 0, 0, 5},
                    .dst = {192, 0, 2, 1}};
  const MasqEntry b{.protocol = protocol::kUdp,
                    .srcPort = 5353,
                    .dstPort = 53,
                    .masqPort = 3001,
                    .src = {10, 0, 0, 6},
                    .dst = {198, 51, 100, 2}};
  const CliResult r = RunCorvaneCli(As(g.daemon, {"masq", host}));
  EXPECT_EQ(r.status, 0) << r.err;
  // Both sides go through FormatMasqLine, so this checks that the fields arrive intact and in
  // order; the layout of a line is not spelled out here.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{FormatMasqLine(a), FormatMasqLine(b)}));
}

TEST(CliMasq, AnEmptyTablePrintsNothing) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult r = RunCorvaneCli(As(g.daemon, {"masq", host}));
  EXPECT_EQ(r.status, 0) << r.err;
  // Unlike list, masq prints no host or heading line, so an empty table leaves stdout completely
  // empty.
  EXPECT_EQ(r.out, "");
}

// A gateway with more flows than a listing may hold (75,000 UDP flows from
// one inside host) lists its newest and says so, instead of failing.
TEST(CliMasq, MoreFlowsThanAListingMayHoldShowTheNewestWithANote) {
  const std::string host = LoopbackAddress();
  std::vector<std::string> flows;
  for (int i = 0; i < 75000; ++i)
    flows.push_back("udp 10.0.0.5:" + std::to_string(1024 + i % 60000) + " 192.0.2." +
                    std::to_string(1 + i / 60000) + ":53 " + std::to_string(1024 + i % 60000));
  SampleGateway g(host, flows);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult r = RunCorvaneCli(As(g.daemon, {"masq", host}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // 65535 is the largest count that 16 bits can hold, so 9465 of the 75000 flows are left out.
  ASSERT_EQ(lines.size(), 65535u);
  // The file lists the oldest first: the last line is the newest flow.
  EXPECT_NE(lines.back().find("192.0.2.2"), std::string::npos) << lines.back();
  // The note goes to stderr and the status stays 0, so stdout holds nothing but flow lines for a
  // script to read.
  EXPECT_EQ(r.err,
            "corvane-cli: the gateway holds more flows than a listing may: shown are its newest "
            "65535\n");
  EXPECT_NE(g.daemon.Log().find("listing the newest 65535"), std::string::npos);
}

// One add: the command line, and the form values the dialog would hold for
// the same rule.
struct AddCase {
  const char* name;
  std::vector<std::string> options;
  // Used twice: its name goes on the command line, and its number picks the list in which the new
  // rule is looked for.
  uint16_t chain;
  RuleFormValues form;
};

// Fields that a mode does not use are passed as kZeros, such as the mask of a class or single host
// address. There is no parameter for a host name; the one case that needs it sets srcHost
// afterwards.
RuleFormValues Form(uint8_t srcMode, std::array<std::string, 4> src,
                    std::array<std::string, 4> srcMask, uint8_t dstMode,
                    std::array<std::string, 4> dst, std::array<std::string, 4> dstMask,
                    std::string protocolText, std::string action, std::string srcService = {},
                    std::string dstService = {}) {
  RuleFormValues v;
  v.srcMode = srcMode;
  v.srcAddress = src;
  v.srcMask = srcMask;
  v.dstMode = dstMode;
  v.dstAddress = dst;
  v.dstMask = dstMask;
  v.protocol = protocolText;
  v.action = action;
  v.srcService = srcService;
  v.dstService = dstService;
  return v;
}

const std::array<std::string, 4> kZeros{"0", "0", "0", "0"};

// Declared ahead because the test body below uses the table before its definition.
const std::vector<AddCase>& AddCases();

bool LocalhostResolves() {
  addrinfo hints{};
  // Asks for IPv4 alone, as the rules hold addresses of four octets; a name with just an IPv6
  // address counts as not resolving.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &res) != 0) return false;
  freeaddrinfo(res);
  return true;
}

// The parameter is an index into AddCases(); each case has its own address.
class CliAdd : public testing::TestWithParam<size_t> {};

// Reaches the same rule by two ways: the command line through a real daemon and back by a pull,
// and the form values through BuildRuleFromForm. The two must agree both as stored and as
// displayed.
TEST_P(CliAdd, MakesTheEntryTheRuleDialogMakes) {
  const AddCase& c = AddCases()[GetParam()];
  // A minimal root has no /etc/hosts, and then "localhost" names nothing.
  if (std::find(c.options.begin(), c.options.end(), "localhost") != c.options.end() &&
      !LocalhostResolves())
    GTEST_SKIP() << "the host name localhost does not resolve here (no /etc/hosts entry)";
  const std::string address = LoopbackAddress();
  SampleGateway g(address);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  TempDir dir;
  // The command runs in this directory and the expected rule is built from the same file, so names
  // such as ftp (21/tcp) and domain (53/udp) mean the same on both sides, whatever the machine's
  // own services file says.
  dir.Write("services", "ftp 21/tcp\nssh 22/tcp\ndomain 53/udp\n");

  std::vector<std::string> line = {"add", address, ChainName(c.chain)};
  line.insert(line.end(), c.options.begin(), c.options.end());
  CliRun run = As(g.daemon, line);
  run.workDir = dir.Path();
  const CliResult r = RunCorvaneCli(run);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  CServiceTable src({dir.File("services")}), dst({dir.File("services")});
  RuleEntry expected = RuleEntry::NewRule();
  ASSERT_TRUE(BuildRuleFromForm(c.form, expected, src, dst));
  const auto now = Pulled(g.daemon);
  const CRuleList* list = now->GetRuleList(c.chain);
  const CRuleList* before = g.data->GetRuleList(c.chain);
  // A new rule goes to the end of its chain, so the count grows by one and the last entry is the
  // one to compare. As an ASSERT it also keeps At(Count() - 1) from running on an empty list.
  ASSERT_EQ(list->Count(), before->Count() + 1);
  EXPECT_EQ(StoredForm(*list->At(list->Count() - 1)), StoredForm(expected));
  EXPECT_EQ(FormatRuleLine(*list->At(list->Count() - 1), false), FormatRuleLine(expected, false));
}

// The table is a function's static, built on the first call and kept until the program ends. The
// references to its rows held by the tests and by the naming function therefore stay valid.
const std::vector<AddCase>& AddCases() {
  static const std::vector<AddCase> cases = {
      // No address: any host on both sides; no action: the chain's policy (block).
      {"defaults",
       {},
       chain::kInput,
       Form(addrmode::kNetmask, kZeros, kZeros, addrmode::kNetmask, kZeros, kZeros, "All protocols",
            "block")},
      {"classes and services",
       {"--src", "192.168.1.0/C", "--dst", "10.0.0.0/A", "--proto", "tcp", "--src-service", "ftp",
        "--dst-service", "8080", "--action", "accept"},
       chain::kInput,
       Form(addrmode::kClassC, {"192", "168", "1", "0"}, kZeros, addrmode::kClassA,
            {"10", "0", "0", "0"}, kZeros, "TCP", "accept", "ftp", "8080")},
      {"netmask and single host",
       {"--src", "172.16.0.0/255.255.240.0", "--dst", "192.0.2.7", "--proto", "udp",
        "--dst-service", "domain", "--action", "reject"},
       chain::kOutput,
       Form(addrmode::kNetmask, {"172", "16", "0", "0"}, {"255", "255", "240", "0"},
            addrmode::kSingleHost, {"192", "0", "2", "7"}, kZeros, "UDP", "reject", "", "domain")},
      {"host name and convert",
       {"--src-host", "localhost", "--dst", "198.51.100.0/B", "--action", "convert"},
       chain::kForward,
       [] {
         RuleFormValues v = Form(addrmode::kHostName, kZeros, kZeros, addrmode::kClassB,
                                 {"198", "51", "100", "0"}, kZeros, "All protocols", "convert");
         // Form cannot set this field, so the row is made by a lambda that is called on the spot.
         v.srcHost = "localhost";
         return v;
       }()},
      // Forward's policy in the sample is convert: a new rule starts with it.
      {"forward policy as action",
       {"--proto", "icmp"},
       chain::kForward,
       Form(addrmode::kNetmask, kZeros, kZeros, addrmode::kNetmask, kZeros, kZeros, "ICMP",
            "convert")},
  };
  return cases;
}

// Range leaves out its end, so 0 to 5 gives the indexes 0 to 4, one for each row. A row added to
// AddCases runs only once the 5 is raised as well, and a removed row needs it lowered, or
// AddCases() would be indexed past its end.
INSTANTIATE_TEST_SUITE_P(Rules, CliAdd, testing::Range<size_t>(0, 5), [](const auto& test) {
  std::string n = AddCases()[test.param].name;
  // gtest accepts only letters, digits and underscores in these names, so "classes and services"
  // becomes "classes_and_services". The cast is needed because isalnum is undefined for a negative
  // char.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(CliAddRefused, ValuesThatFailTheFormsChecksSendNothing) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const struct {
    const char* option;
    const char* spec;
    const char* message;
  } cases[] = {
      {"--src", "300.1.1.1", "octet 300 is over 255"},
      {"--dst", "10.0.0.1/255.255.256.0", "octet 256 is over 255"},
      {"--src", "10.0.0.0/255.0.255.0", "the mask's octets must not increase from left to right"},
      {"--dst", "10.0.0.0/128.255.0.0", "the mask's octets must not increase from left to right"},
  };
  for (const auto& c : cases) {
    const CliResult r =
        RunCorvaneCli(As(g.daemon, {"add", host, "input", c.option, c.spec}));
    // Status 2 stands for a command line that is refused before any connection; a gateway's
    // refusal gives 1.
    EXPECT_EQ(r.status, 2) << c.spec;
    EXPECT_EQ(r.err, std::string("corvane-cli: ") + c.option + ": " + c.spec + ": " + c.message +
                         "\nsee corvane-cli add --help\n");
  }
  const CliResult svc = RunCorvaneCli(
      As(g.daemon, {"add", host, "input", "--proto", "tcp", "--dst-service", "nosuch"}));
  EXPECT_EQ(svc.status, 2);
  // Checked last, so it covers the four rows and the unknown service together.
  EXPECT_FALSE(AnyoneLoggedIn(g.daemon));
}

TEST(CliDelete, RemovesTheRuleOfThatNumber) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult r = RunCorvaneCli(As(g.daemon, {"delete", host, "input", "2"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto now = Pulled(g.daemon);
  const CRuleList* in = now->GetRuleList(chain::kInput);
  const CRuleList* was = g.data->GetRuleList(chain::kInput);
  // Rules are numbered from 1, so number 2 is index 1. Of the three input rules the old indexes 0
  // and 2 remain, and the latter moves up to 1.
  ASSERT_EQ(in->Count(), 2u);
  EXPECT_EQ(StoredForm(*in->At(0)), StoredForm(*was->At(0)));
  EXPECT_EQ(StoredForm(*in->At(1)), StoredForm(*was->At(2)));
}

TEST(CliDelete, ARefusalEndsTheConnectionAsLost) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  // The output chain holds one rule. 9 is out of range but fits in one byte, so the request goes
  // out and the daemon answers it by closing the connection, hence the second line of the message.
  const CliResult r = RunCorvaneCli(As(g.daemon, {"delete", host, "output", "9"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Unable to DELETE rule number 9\nServer " + host + " has closed connection\n" + host + ": the output chain holds 1 rule\n");
}

TEST(CliDelete, NumbersBeyondOneByteAreNeverSentTruncated) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  // 257 would arrive as rule 1.
  const CliResult r = RunCorvaneCli(As(g.daemon, {"delete", host, "input", "257"}));
  EXPECT_EQ(r.status, 1);
  // There is no "has closed connection" line here, unlike for rule 9 above: the client itself
  // turns the number down.
  EXPECT_EQ(r.err, "Unable to DELETE rule number 257\n" + host + ": the input chain holds 3 rules\n");
  EXPECT_EQ(ChangeLog(g.daemon), std::vector<std::string>{});
}

TEST(CliPolicy, InputOrOutputOtherThanAcceptNeedsYes) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult asked = RunCorvaneCli(As(g.daemon, {"policy", host, "output", "reject"}));
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err, FormatMessage(msg::kChangePolicy, "output") + "\n" + kNothingSent);
  // Has to stand before the --yes run, which does log in.
  EXPECT_FALSE(AnyoneLoggedIn(g.daemon));

  const CliResult done =
      RunCorvaneCli(As(g.daemon, {"policy", host, "output", "reject", "--yes"}));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(ChangeLog(g.daemon), std::vector<std::string>{"set the output policy to reject"});
  // The change log shows that the request arrived; the pull shows that the policy is really in the
  // firewall now.
  EXPECT_EQ(Pulled(g.daemon)->GetPolicy(chain::kOutput), action::kReject);
}

TEST(CliPolicy, ForwardOrAcceptIsSentWithoutAQuestion) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  // The counterpart of the test above: block passes without --yes because the chain is forward,
  // and accept passes on input because it is accept.
  EXPECT_EQ(RunCorvaneCli(As(g.daemon, {"policy", host, "forward", "block"})).status, 0);
  EXPECT_EQ(RunCorvaneCli(As(g.daemon, {"policy", host, "input", "accept"})).status, 0);
  EXPECT_EQ(ChangeLog(g.daemon), (std::vector<std::string>{"set the forward policy to block",
                                                           "set the input policy to accept"}));
}

TEST(CliPolicy, ConvertOnlyOnTheForwardChain) {
  const std::string host = LoopbackAddress();
  // No daemon is started and no login is given. Status 2 shows that the command line alone is
  // enough to refuse this, and --yes does not override it.
  const CliResult r = RunCorvaneCli({"policy", host, "input", "convert", "--yes"});
  EXPECT_EQ(r.status, 2);
}

TEST(CliScript, AsksUnlessYesThenHasTheGatewayWriteIt) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult asked = RunCorvaneCli(As(g.daemon, {"script", host}));
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err, LoadString(msg::kWriteScript) + "\n" + kNothingSent);
  EXPECT_FALSE(AnyoneLoggedIn(g.daemon));

  // Here the answer is given as -y and ahead of the command's name, so both the short form and
  // that position have to work.
  const CliResult done = RunCorvaneCli(As(g.daemon, {"-y", "script", host}));
  EXPECT_EQ(done.status, 0) << done.err;
  ASSERT_EQ(ChangeLog(g.daemon).size(), 1u);
  // A prefix test: what the daemon logs after "saved the firewall" is left open.
  EXPECT_EQ(ChangeLog(g.daemon)[0].rfind("saved the firewall", 0), 0u);
}

TEST(CliIdentity, ARefusedLoginIsDroppedWithTheDesktopsMessages) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  CliRun run = As(g.daemon, {"list", host});
  // Set after As has filled in the right password, so the user name is valid and the password
  // alone is wrong.
  run.env["CORVANE_PASSWORD"] = "wrong";
  const CliResult r = RunCorvaneCli(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Server does not identify you\nServer " + host + " has closed connection\n");
  EXPECT_EQ(r.out, "");
}

TEST(CliIdentity, TheUserOptionOverridesTheEnvironment) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  CliRun run = As(g.daemon, {"list", host, "forward", "--user", g.daemon.User()});
  // The environment now names a user the daemon does not know, so the run can succeed only if
  // --user takes precedence. The password still comes from As.
  run.env["CORVANE_USER"] = "somebody-else";
  EXPECT_EQ(RunCorvaneCli(run).status, 0);
}

TEST(CliIdentity, WithoutUserOrPasswordNothingIsSent) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  CliRun noUser = As(g.daemon, {"list", host});
  // Each of the two runs lacks just one half of the login, so the message must name the half that
  // is missing.
  noUser.env.erase("CORVANE_USER");
  const CliResult a = RunCorvaneCli(noUser);
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.err.find("no user name"), std::string::npos) << a.err;
  // No password in the environment and no terminal to ask on.
  CliRun noPassword = As(g.daemon, {"list", host});
  noPassword.env.erase("CORVANE_PASSWORD");
  const CliResult b = RunCorvaneCli(noPassword);
  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.err.find("no password"), std::string::npos) << b.err;
  // Covers both runs above: the missing half is noticed before any login is tried.
  EXPECT_FALSE(AnyoneLoggedIn(g.daemon));
}
}  // namespace

namespace {
// The memory backend filters nothing, and says so; a lock-step client asks
// nothing it does not know.
TEST(CliStatus, TheBackendProbationAndIpv6InTextAndJson) {
  const std::string host = LoopbackAddress();
  SampleGateway g(host);
  ASSERT_TRUE(g.daemon.Start()) << g.daemon.Log();
  const CliResult text = RunCorvaneCli(As(g.daemon, {"status", host}));
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(Lines(text.out),
            (std::vector<std::string>{host, "backend: memory (filters no packet)", "probation: none",
                                      "ipv6: none", "other filters: none"}));
  const CliResult json = RunCorvaneCli(As(g.daemon, {"status", host, "--format", "json"}));
  EXPECT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["backend"], "memory");
  // The JSON gives as a boolean what the text puts in brackets after the backend's name, and an
  // empty array where the text says "other filters: none".
  EXPECT_EQ(doc["filters"], false);
  EXPECT_EQ(doc["ipv6"], "none");
  EXPECT_TRUE(doc["other_filters"].empty());
  const CliResult lockStep = RunCorvaneCli(As(g.daemon, {"status", host, "--lock-step"}));
  EXPECT_EQ(lockStep.status, 1);
  EXPECT_EQ(lockStep.err, "corvane-cli: " + host +
                              " does not report its status (not corvaned, or spoken to lock-step)\n");
  // The two status runs before this one were answered, so the daemon knows their request; this
  // line checks that the lock-step run did not make it log a request it could not place.
  EXPECT_EQ(g.daemon.Log().find("unexpected request kind 32"), std::string::npos) << g.daemon.Log();
}
}  // namespace
