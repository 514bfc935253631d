/*
 * Checks how the options of an add command become the fields of the rule dialog's form, without
 * running the binary or a daemon. FromLine parses a command line and hands the result to
 * RuleOptionsFromArguments, and the tests then read the form or the error, where an empty error
 * means success. Two parameterised suites cover the accepted address forms and the refused
 * options. The last tests call the service and default action checks directly.
 */
#include <gtest/gtest.h>

#include "CliRunner.h"
#include "cli/CliArguments.h"
#include "cli/RuleOptions.h"
#include "editor/RuleDialogIds.h"
#include "proto/Vocabulary.h"

namespace {
using Octets = std::array<std::string, 4>;

// The chain goes in twice, as a name in the command line and as a code to the conversion, and both
// come from chainCode so that they agree. The parser must accept every line, so an error seen by a
// test comes from RuleOptionsFromArguments. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
RuleOptions FromLine(std::vector<std::string> options, uint16_t chainCode = chain::kInput) {
  std::vector<std::string> line = {"add", "gw", ChainName(chainCode)};
  line.insert(line.end(), options.begin(), options.end());
  const ParseResult parsed = ParseCliArguments(line);
  EXPECT_TRUE(parsed.Ok()) << parsed.error;
  return RuleOptionsFromArguments(parsed.args, chainCode);
}

TEST(RuleOptions, NoAddressIsAnyHostTypedAsZeros) {
  const RuleOptions r = FromLine({});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.form.srcMode, addrmode::kNetmask);
  EXPECT_EQ(r.form.srcAddress, (Octets{"0", "0", "0", "0"}));
  EXPECT_EQ(r.form.srcMask, (Octets{"0", "0", "0", "0"}));
  EXPECT_EQ(r.form.dstMode, addrmode::kNetmask);
  EXPECT_EQ(r.form.protocol, "All protocols");
  // Lets a caller tell an action that was typed from one that was left out.
  EXPECT_FALSE(r.actionGiven);
}

// One --dst value and the radio button and octets it must set. The octets are strings because the
// dialog's fields hold text.
struct AddressCase {
  const char* spec;
  uint8_t mode;
  Octets address;
  Octets mask;  // only for netmask mode
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Without it a failing case is shown as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.spec; }

class RuleOptionsAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(RuleOptionsAddress, SetsTheDialogsRadioAndFields) {
  const AddressCase& c = GetParam();
  const RuleOptions r = FromLine({"--dst", c.spec});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.form.dstMode, c.mode);
  EXPECT_EQ(r.form.dstAddress, c.address);
  // Other modes leave the mask out of their cases, so it is compared only where it was given.
  if (c.mode == addrmode::kNetmask) {
    EXPECT_EQ(r.form.dstMask, c.mask);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RuleOptionsAddress,
    testing::Values(AddressCase{"10.1.2.3", addrmode::kSingleHost, {"10", "1", "2", "3"}, {}},
                    AddressCase{"10.1.2.3/host", addrmode::kSingleHost, {"10", "1", "2", "3"}, {}},
                    AddressCase{"10.0.0.0/A", addrmode::kClassA, {"10", "0", "0", "0"}, {}},
                    AddressCase{"172.16.0.0/b", addrmode::kClassB, {"172", "16", "0", "0"}, {}},
                    AddressCase{"192.168.1.0/C", addrmode::kClassC, {"192", "168", "1", "0"}, {}},
                    AddressCase{"192.168.1.0/255.255.255.128",
                                addrmode::kNetmask,
                                {"192", "168", "1", "0"},
                                {"255", "255", "255", "128"}}));

TEST(RuleOptions, HostNameMode) {
  const RuleOptions r = FromLine({"--src-host", "mail.example.org"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.form.srcMode, addrmode::kHostName);
  EXPECT_EQ(r.form.srcHost, "mail.example.org");
}

// The protocol and action are brought to the choosers' spelling, udp to UDP and REJECT to reject,
// while the services stay as typed, whether name or number.
TEST(RuleOptions, ProtocolActionAndServicesGoToTheChoosers) {
  const RuleOptions r = FromLine(
      {"--proto", "udp", "--src-service", "domain", "--dst-service", "53", "--action", "REJECT"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.form.protocol, "UDP");
  EXPECT_EQ(r.form.srcService, "domain");
  EXPECT_EQ(r.form.dstService, "53");
  EXPECT_EQ(r.form.action, "reject");
  EXPECT_TRUE(r.actionGiven);
}

// errorPart is a fragment of the expected message, so the wording around it may change. The chain
// is part of the case because convert is judged by chain.
struct BadOption {
  std::vector<std::string> options;
  uint16_t chain;
  const char* errorPart;
};
void PrintTo(const BadOption& c, std::ostream* os) {
  for (const std::string& a : c.options) *os << a << ' ';
}

class RuleOptionsRefused : public testing::TestWithParam<BadOption> {};

// An accepted option fails here as well, since an empty error contains none of the fragments.
TEST_P(RuleOptionsRefused, WithAReason) {
  const RuleOptions r = FromLine(GetParam().options, GetParam().chain);
  EXPECT_NE(r.error.find(GetParam().errorPart), std::string::npos) << r.error;
}

// The cases include near misses: 51 characters against a limit of 50, an octet of four digits, an
// empty octet, and /24, because a prefix length is not a form of mask this option takes.
INSTANTIATE_TEST_SUITE_P(
    Options, RuleOptionsRefused,
    testing::Values(BadOption{{"--src", "10.1.2"}, chain::kInput, "four decimal octets"},
                    BadOption{{"--src", "10.1.2.3.4"}, chain::kInput, "four decimal octets"},
                    BadOption{{"--src", "10.1.2.x"}, chain::kInput, "four decimal octets"},
                    BadOption{{"--src", "10.1.2.1234"}, chain::kInput, "four decimal octets"},
                    BadOption{{"--src", "10.1..2"}, chain::kInput, "four decimal octets"},
                    BadOption{{"--dst", "10.1.2.3/D"}, chain::kInput, "the mask"},
                    BadOption{{"--dst", "10.1.2.3/24"}, chain::kInput, "the mask"},
                    BadOption{{"--src-host", ""}, chain::kInput, "needs a host name"},
                    BadOption{{"--dst-host", std::string(51, 'h')}, chain::kInput, "at most 50"},
                    BadOption{{"--proto", "gre"}, chain::kInput, "--proto"},
                    BadOption{{"--src-service", "ftp"}, chain::kInput, "needs --proto"},
                    BadOption{{"--action", "deny"}, chain::kInput, "--action"},
                    BadOption{{"--action", "convert"}, chain::kOutput, "forward chain only"}));

TEST(RuleOptions, ConvertIsOfferedOnTheForwardChain) {
  const RuleOptions r = FromLine({"--action", "convert"}, chain::kForward);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.form.action, "convert");
}

// The table is read from a file written here, so the results do not depend on the services known
// to the machine.
TEST(RuleOptions, ServiceTextsAreNamesOfTheProtocolOrPortNumbers) {
  clitest::TempDir dir;
  dir.Write("services", "ftp 21/tcp\ndomain 53/udp\n");
  const CServiceTable table({dir.File("services")});
  EXPECT_EQ(CheckServiceText("ftp", "TCP", table), "");
  // "All" is accepted although the file does not list it.
  EXPECT_EQ(CheckServiceText("All", "TCP", table), "");
  EXPECT_EQ(CheckServiceText("8080", "TCP", table), "");
  // 65535 is the highest port, and the next line tries the number after it.
  EXPECT_EQ(CheckServiceText("65535", "UDP", table), "");
  EXPECT_NE(CheckServiceText("65536", "UDP", table), "");
  EXPECT_NE(CheckServiceText("domain", "TCP", table), "");  // a udp service only
  EXPECT_NE(CheckServiceText("FTP", "TCP", table), "");     // names keep their case
  // The start of a name is not enough; it has to match in full.
  EXPECT_NE(CheckServiceText("ft", "TCP", table), "");
}

// Convert can be a default only on the forward chain. For the output chain the result is empty,
// which leaves no action chosen.
TEST(RuleOptions, DefaultActionIsThePolicyTheViewCanShow) {
  EXPECT_EQ(DefaultActionText(chain::kInput, action::kBlock), "block");
  EXPECT_EQ(DefaultActionText(chain::kForward, action::kConvert), "convert");
  EXPECT_EQ(DefaultActionText(chain::kOutput, action::kConvert), "");
}
}  // namespace
