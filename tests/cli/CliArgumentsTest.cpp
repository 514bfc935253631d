/*
 * Checks the command line in two stages: first the split into command, operands and options, then
 * the parsers that give single operands a meaning. Parsing reports a mistake through Ok() and an
 * error text, while the operand parsers return an empty optional or, for host names, a reason that
 * is empty when the name fits.
 */
#include <gtest/gtest.h>

#include "cli/CliArguments.h"
#include "cli/Operands.h"

namespace {
TEST(CliArguments, OptionsMayStandAnywhereAndTakeValuesBothWays) {
  const ParseResult r = ParseCliArguments(
      {"--user", "admin", "add", "gw", "--proto=tcp", "input", "-y", "--dst", "10.0.0.1/C"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.args.command, "add");
  EXPECT_EQ(r.args.operands, (std::vector<std::string>{"gw", "input"}));
  EXPECT_EQ(r.args.Get("user"), "admin");
  EXPECT_EQ(r.args.Get("proto"), "tcp");
  EXPECT_EQ(r.args.Get("dst"), "10.0.0.1/C");
  EXPECT_TRUE(r.args.yes);
  EXPECT_FALSE(r.args.help);
}

// After "--" even a name that begins with dashes is an operand, so such a file can still be
// opened.
TEST(CliArguments, DoubleDashEndsTheOptions) {
  const ParseResult r = ParseCliArguments({"show", "--", "--odd-name.cvn"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.args.operands, (std::vector<std::string>{"--odd-name.cvn"}));
}

TEST(CliArguments, HelpWithAndWithoutCommand) {
  EXPECT_TRUE(ParseCliArguments({"--help"}).args.help);
  const ParseResult r = ParseCliArguments({"push", "-h"});
  EXPECT_TRUE(r.args.help);
  EXPECT_EQ(r.args.command, "push");
}

struct BadLine {
  std::vector<std::string> args;
  const char* errorPart;
};
// GoogleTest finds this by its name and prints the arguments of a failing case; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const BadLine& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class CliArgumentsRefused : public testing::TestWithParam<BadLine> {};

TEST_P(CliArgumentsRefused, WithAReason) {
  const ParseResult r = ParseCliArguments(GetParam().args);
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.error.find(GetParam().errorPart), std::string::npos) << r.error;
}

// The password is refused in both spellings, with a separate value and with "=", so each needs its
// own line.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliArgumentsRefused,
    testing::Values(
        BadLine{{"frobnicate"}, "unknown command"},
        BadLine{{"list", "gw", "--colour"}, "unknown option"},
        BadLine{{"list", "gw", "-x"}, "unknown option"},
        BadLine{{"list", "gw", "--password", "secret"}, "never taken from the command line"},
        BadLine{{"list", "gw", "--password=secret"}, "never taken from the command line"},
        BadLine{{"list", "gw", "--user"}, "needs a value"},
        BadLine{{"list", "gw", "--user", "a", "--user", "b"}, "given twice"},
        BadLine{{"list", "gw", "--src", "1.2.3.4"}, "belongs to the add and trace commands"},
        BadLine{{"show", "gw.cvn", "--counters"}, "belongs to the list command"},
        BadLine{{"add", "gw", "input", "--src", "1.2.3.4", "--src-host", "h"}, "exclude"},
        BadLine{{"add", "gw", "input", "--dst", "1.2.3.4", "--dst-host", "h"}, "exclude"}));

// The numbers are the codes themselves, so renumbering a chain or an action fails here.
TEST(Operands, ChainAndActionNamesInAnyCase) {
  EXPECT_EQ(ParseChainName("forward"), 0);
  EXPECT_EQ(ParseChainName("INPUT"), 1);
  EXPECT_EQ(ParseChainName("Output"), 2);
  EXPECT_EQ(ParseChainName("fwd"), std::nullopt);
  EXPECT_EQ(ParseChainName(""), std::nullopt);
  EXPECT_EQ(ParseActionName("accept"), 0x0004);
  EXPECT_EQ(ParseActionName("Convert"), 0x0204);
  EXPECT_EQ(ParseActionName("reject"), 0x0100);
  EXPECT_EQ(ParseActionName("BLOCK"), 0x0000);
  EXPECT_EQ(ParseActionName("deny"), std::nullopt);  // would otherwise read as block
}

// The bound is 32 bits: 4294967295 still fits and one more is refused instead of wrapping to 0.
// Zero passes as a number, so rejecting it as a rule position is left to the caller.
TEST(Operands, RuleNumbersAreDigitsOnly) {
  EXPECT_EQ(ParseRuleNumber("3"), 3u);
  EXPECT_EQ(ParseRuleNumber("256"), 256u);
  EXPECT_EQ(ParseRuleNumber("0"), 0u);
  EXPECT_EQ(ParseRuleNumber("4294967295"), 4294967295u);
  EXPECT_EQ(ParseRuleNumber("4294967296"), std::nullopt);
  EXPECT_EQ(ParseRuleNumber("-1"), std::nullopt);
  EXPECT_EQ(ParseRuleNumber("3a"), std::nullopt);
  EXPECT_EQ(ParseRuleNumber(""), std::nullopt);
}

// Thirty characters are the most that fit, so 30 and 31 test both sides of the limit.
TEST(Operands, HostNamesFitTheConnectField) {
  EXPECT_EQ(CheckHostName("gw1.example.org"), "");
  EXPECT_EQ(CheckHostName(std::string(30, 'h')), "");
  EXPECT_NE(CheckHostName(std::string(31, 'h')), "");
  EXPECT_NE(CheckHostName(""), "");
}
}  // namespace
