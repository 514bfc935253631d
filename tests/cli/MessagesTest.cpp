// What corvane-cli says, as a user meets it: usage errors with the option and
// the value, failures with the host and the system's reason, one line on
// success, HOST:PORT, and the JSON form beside the text form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "proto/Capability.h"
#include "proto/Packet.h"
#include "model/CRuleList.h"
#include "proto/MasqLine.h"
#include "proto/Vocabulary.h"
#include "support/ScriptedPeer.h"

namespace {
using namespace clitest;
using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

// A made-up login for runs that meet no daemon. A scripted peer sends the replies written into its
// script, so the values need not be valid anywhere.
const std::map<std::string, std::string> kSomeone = {{"CORVANE_USER", "u"},
                                                     {"CORVANE_PASSWORD", "p"}};

// One run and its whole expected outcome. args leaves out the program name, and err is compared in
// full, final newline included, so any extra line in stderr fails the case.
struct MessageCase {
  std::vector<std::string> args;
  int status;
  std::string err;
};

// No daemon is started on this address, so a case that got as far as connecting would end in a
// connection failure with status 1 instead of the expected 2.
TEST(CliMessages, UsageErrorsNameTheOptionAndValueAndGiveOneHint) {
  const std::string host = LoopbackAddress();
  // Several cases sit just past a limit: port 65536 is one above the highest, and the user name is
  // 30 a's plus one é, which makes 31 characters in 32 bytes. That name also shows that --user
  // wins over CORVANE_USER, since the "u" from the environment would be short enough.
  const MessageCase cases[] = {
      {{"add", host, "input", "--src", "10.0.0.300"}, 2,
       "corvane-cli: --src: 10.0.0.300: octet 300 is over 255\nsee corvane-cli add --help\n"},
      {{"delete", host, "input", "0"}, 2,
       "corvane-cli: rule numbers count from 1; 0 is no rule\nsee corvane-cli delete --help\n"},
      {{"list", host + ":ssh"}, 2,
       "corvane-cli: " + host + ":ssh: the port 'ssh' is no number from 1 to 65535\n" +
       "see corvane-cli list --help\n"},
      {{"masq", host + ":65536"}, 2,
       "corvane-cli: " + host + ":65536: the port '65536' is no number from 1 to 65535\n" +
       "see corvane-cli masq --help\n"},
      {{"list", host, "--timeout", "soon"}, 2,
       "corvane-cli: --timeout: 'soon' is no number of seconds from above 0 to 86400\n"
       "see corvane-cli list --help\n"},
      {{"list", host, "--format", "xml"}, 2,
       "corvane-cli: --format: 'xml' is neither text nor json\nsee corvane-cli list --help\n"},
      {{"add", host, "input", "--format", "json"}, 2,
       "corvane-cli: option --format belongs to the list, show, masq, trace, lint, diff, history, revert, status, push and drift commands\n"
       "see corvane-cli add --help\n"},
      {{}, 2, "corvane-cli: no command given\nsee corvane-cli --help\n"},
      {{"list", host, "--user", std::string(30, 'a') + "\xC3\xA9"}, 2,
       "corvane-cli: the user name is longer than 30 characters\nsee corvane-cli list --help\n"},
  };
  for (const MessageCase& c : cases) {
    const CliResult r = RunCorvaneCli(c.args, kSomeone);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    // Messages belong on stderr alone, so a script reading stdout gets nothing from a refused
    // command.
    EXPECT_EQ(r.out, "");
  }
}

// A peer that accepts and never greets, and one that stalls in the middle of
// a reply: each ends in its step's failure path within --timeout.
TEST(CliMessages, FailuresNameTheHostAndTheReason) {
  // One address for each way to fail. Nothing is started on hostC, so the system itself refuses
  // that connection.
  const std::string hostA = LoopbackAddress();
  const std::string hostB = LoopbackAddress();
  const std::string hostC = LoopbackAddress();
  ScriptedPeer silent(hostA);
  silent.Start();
  ScriptedPeer stalling(hostB);
  // The peer plays a login and one complete entry, then waits for the client's next request before
  // it breaks off. The client is thus already inside a listing when the stall begins, which leads
  // to another message than a missing greeting does.
  stalling.Greet().Expect(1).Send(ScriptedPeer::Packet(0x82)).Expect(2);
  stalling.Send(ScriptedPeer::Packet(0x84, 0, 4, 1, std::vector<uint8_t>(72, 0)));
  // Only five bytes of the next reply are sent, far fewer than the entry packet above with its 72
  // bytes of payload. The client has the start of a packet and waits for a rest that does not
  // come.
  stalling.Expect(8).Send({0x84, 0, 0, 4, 0x53});
  stalling.Start();
  // The timeout is typed in seconds and reported in milliseconds, so 0.3 must come back as 300 ms.
  // The cases use both spellings, "--timeout 0.3" and "--timeout=0.3".
  const MessageCase cases[] = {
      {{"list", hostC}, 1, "Unable to connect to host\n" + hostC + ": Connection refused\n"},
      {{"list", hostA, "--timeout", "0.3"}, 1,
       "Unable to connect to host\n" + hostA + ": no answer within 300 ms\n"},
      {{"list", hostB, "forward", "--timeout=0.3"}, 1,
       "Protocol not followed!\nServer " + hostB + " has closed connection\n" + hostB + ": no answer within 300 ms\n"},
  };
  for (const MessageCase& c : cases) {
    const CliResult r = RunCorvaneCli(c.args, kSomeone);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(silent.Finish(), std::vector<std::string>{});
  EXPECT_EQ(stalling.Finish(), std::vector<std::string>{});
}

// A peer whose greeting offers the extension but that answers lock-step:
// corvane-cli asks once, falls back on the same connection and lists; with
// --lock-step it never asks.
TEST(CliMessages, AnOfferThatIsNotKeptFallsBackAndLockStepNeverAsks) {
  using Bytes = ScriptedPeer::Bytes;
  // Each round has its own address and peer, because a peer's script and its recorded requests
  // belong to one conversation.
  for (const bool lockStep : {false, true}) {
    SCOPED_TRACE(lockStep ? "--lock-step" : "asking");
    const std::string host = LoopbackAddress();
    ScriptedPeer peer(host);
    // The greeting is built by hand because the offer consists of three marker fields in the
    // welcome packet. The script below then ignores the offer and sends one entry, going on only
    // after the client's acknowledgement.
    peer.OnePacketPerRead().Send(ScriptedPeer::Packet(
        code::kWelcome, capability::kFeatureAnswerMarker, capability::kMarkValue, 0, {},
        capability::kMarkReserved));
    peer.Expect(kind::kLogin).Send(ScriptedPeer::Packet(code::kLoggedIn));
    peer.Expect(kind::kListChain).Send(ScriptedPeer::Packet(code::kEntry, 0, 4, 1, Bytes(72, 0)));
    // Answering the first acknowledgement with kDone ends the chain after a single entry, so the
    // client's next request is the end of the session.
    peer.Expect(kind::kAck).Send(ScriptedPeer::Packet(code::kDone));
    peer.Expect(kind::kEnd).Send(ScriptedPeer::Packet(code::kDone));
    peer.Start();
    // Naming one chain keeps the conversation to a single list request, which the script and the
    // request count below depend on.
    std::vector<std::string> args = {"list", host, "forward", "--timeout", "5"};
    if (lockStep) args.push_back("--lock-step");
    const CliResult r = RunCorvaneCli(args, kSomeone);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
    // Login, list, acknowledgement and end make four requests in both rounds, so falling back
    // costs no repeated request. This has to be an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(peer.Requests().size(), 4u);
    // Request 1 is the list request, and its byte 5 carries the question: kStreamListing normally,
    // 0 with --lock-step. Request 2, the acknowledgement, has 0 there in both rounds.
    EXPECT_EQ(peer.Requests()[1][5], lockStep ? 0 : capability::kStreamListing);
    EXPECT_EQ(peer.Requests()[2][5], 0);
  }
}

// The daemon is running, so the first failure can only come from the rule's host name. Names under
// .invalid are reserved and never resolve, whatever network the test runs on. The status is 1 and
// not 2 because the command line itself is well formed.
TEST(CliMessages, NamesThatDoNotResolveAreSaidToBeThat) {
  const std::string host = LoopbackAddress();
  const std::unique_ptr<TestDaemon> d = Daemon(host);
  ASSERT_TRUE(d->Start()) << d->Log();
  const CliResult rule =
      RunCorvaneCli(As(*d, {"add", host, "input", "--dst-host", "nosuch.invalid"}));
  EXPECT_EQ(rule.status, 1);
  // rfind with position 0 is a test for a prefix. The rest of the message is left open, as the
  // resolver's wording differs between systems.
  EXPECT_EQ(rule.err.rfind("corvane-cli: --dst-host: the name 'nosuch.invalid' does not resolve", 0),
            0u)
      << rule.err;
  EXPECT_EQ(rule.err.find("Unable to connect"), std::string::npos) << rule.err;
  // The name is looked up before the login, so a rule that cannot be built leaves no session on
  // the gateway.
  EXPECT_FALSE(AnyoneLoggedIn(*d));
  const CliResult gateway = RunCorvaneCli({"list", "nosuch.invalid"}, kSomeone);
  EXPECT_EQ(gateway.status, 1);
  EXPECT_EQ(gateway.err.rfind("Unable to connect to host\nnosuch.invalid: ", 0), 0u)
      << gateway.err;
}

// All cases share one daemon, and each command runs twice, loud and then quiet, so the order
// matters. The two adds leave at least two rules in the input chain, which is what the two
// deletions of rule 1 need. A case put in between must keep that balance.
TEST(CliMessages, SuccessIsOneLineUnlessQuiet) {
  const std::string host = LoopbackAddress();
  const auto data = SampleFirewall();
  const std::unique_ptr<TestDaemon> d = Daemon(host, DocumentBytes("gw", *data));
  ASSERT_TRUE(d->Start()) << d->Log();
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"add", host, "input", "--action", "accept"}, host + ": rule added to the input chain\n"},
      {{"delete", host, "input", "1"}, host + ": rule 1 deleted from the input chain\n"},
      {{"policy", host, "output", "accept"}, host + ": the output policy is now accept\n"},
      {{"pull", host, dir.File("gw.cvn")}, host + ": saved to " + dir.File("gw.cvn") + "\n"},
      {{"script", host, "--yes"}, host + ": the start-up script is written\n"},
  };
  for (const auto& c : cases) {
    const CliResult loud = RunCorvaneCli(As(*d, c.args));
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(loud.out, c.line);
    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    const CliResult hushed = RunCorvaneCli(As(*d, quiet));
    EXPECT_EQ(hushed.status, 0) << hushed.err;
    // On failure this prints the line expected from the loud run, which tells the cases apart.
    EXPECT_EQ(hushed.out, "") << c.line;
  }
}

TEST(CliHostPort, APortAfterTheHostIsConnectedTo) {
  const std::string host = LoopbackAddress();
  const auto data = SampleFirewall();
  const std::unique_ptr<TestDaemon> d = Daemon(host, DocumentBytes("gw", *data));
  // The port has to be set before Start, which launches the daemon with these options.
  d->Options().port = 9601;
  ASSERT_TRUE(d->Start()) << d->Log();
  const CliResult r = RunCorvaneCli(As(*d, {"list", host + ":9601", "input"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // The heading repeats the host as it was typed, port included.
  EXPECT_EQ(Lines(r.out), ExpectedListing(host + ":9601", *data, {chain::kInput}));
  // A plain host name still means port 9500, where nobody listens here.
  const CliResult plain = RunCorvaneCli(As(*d, {"list", host}));
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "Unable to connect to host\n" + host + ": Connection refused\n");
}

// The JSON document read back says what the text form says, line for line,
// and gives each rule's fields by name.
void ExpectSameFirewall(const std::string& json, const std::string& text) {
  // parse throws on malformed JSON and at() on a missing key. GoogleTest reports either as a
  // failure of the calling test, so neither needs a check here.
  const nlohmann::json doc = nlohmann::json::parse(json);
  const std::vector<std::string> lines = Lines(text);
  // Guards lines[0] below. An ASSERT leaves only this helper, and the calling test goes on with
  // its next command.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(doc.at("host"), lines[0]);
  // Rebuilds the text form from the JSON: the host, then for each chain its name, a tab and its
  // policy, followed by its rules' lines. One chain with two rules gives four strings. Comparing
  // whole vectors also catches a wrong order or a missing chain.
  std::vector<std::string> rebuilt = {doc.at("host")};
  for (const auto& c : doc.at("chains")) {
    rebuilt.push_back(c.at("name").get<std::string>() + "\t" + c.at("policy").get<std::string>());
    for (const auto& rule : c.at("rules")) rebuilt.push_back(rule.at("line"));
  }
  EXPECT_EQ(rebuilt, lines);
}

TEST(CliJson, ListAndShowSayWhatTheTextFormSays) {
  const std::string host = LoopbackAddress();
  const auto data = SampleFirewall();
  const std::unique_ptr<TestDaemon> d = Daemon(host, DocumentBytes("gw", *data));
  ASSERT_TRUE(d->Start()) << d->Log();
  TempDir dir;
  dir.Write("gw.cvn", DocumentBytes("gw1.example.org", *data));
  const std::vector<std::vector<std::string>> commands = {
      {"list", host}, {"list", host, "input"}, {"show", dir.File("gw.cvn")}};
  for (const auto& command : commands) {
    const CliResult text = RunCorvaneCli(As(*d, command));
    std::vector<std::string> asJson = command;
    asJson.insert(asJson.end(), {"--format", "json"});
    const CliResult json = RunCorvaneCli(As(*d, asJson));
    // Output of a failed run is not JSON, so stop before parsing it.
    ASSERT_EQ(json.status, 0) << json.err;
    ExpectSameFirewall(json.out, text.out);
  }
  // The fields of one rule, by name, against the entry itself.
  const CliResult json = RunCorvaneCli(As(*d, {"list", host, "input", "--format=json"}));
  // Only the input chain was asked for, so it is chains[0]. The rules are copied out, since the
  // parsed document is a temporary that ends with this statement.
  const nlohmann::json rules = nlohmann::json::parse(json.out)["chains"][0]["rules"];
  const CRuleList& input = *data->GetRuleList(chain::kInput);
  // The loop uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(rules.size(), input.Count());
  for (size_t i = 0; i < input.Count(); ++i) {
    const RuleEntry& e = *input.At(i);
    const nlohmann::json& r = rules[i];
    EXPECT_EQ(r["source"]["address"], DottedDecimal(e.src));
    EXPECT_EQ(r["source"]["mask"], DottedDecimal(e.srcMask));
    EXPECT_EQ(r["destination"]["address"], DottedDecimal(e.dst));
    EXPECT_EQ(r["destination"]["mask"], DottedDecimal(e.dstMask));
    EXPECT_EQ(r["source"]["ports"].size(), e.srcPortCount);
    EXPECT_EQ(r["destination"]["ports"].size(), e.dstPortCount);
    // The comparison with 0 makes this a bool. A JSON boolean does not equal a number, so the bare
    // masked bits would not match.
    EXPECT_EQ(r["source"]["range"], (e.flags & ruleflag::kSrcRange) != 0);
    // The two lowest bits are cleared before the action is looked up, so 0x0007 would be looked up
    // as 0x0004. The "flags" field below keeps the value unmasked.
    EXPECT_EQ(r["action"], ActionName(e.flags & 0xFFFC));
    EXPECT_EQ(r["flags"], e.flags);
    EXPECT_EQ(r["packets"], e.packetCount);
    EXPECT_EQ(r["bytes"], e.byteCount);
  }
}

// The second entry gives its protocol as the number 47, and the JSON is expected to call it "all".
// The entries must come back in the order the daemon was given them.
TEST(CliJson, MasqueradingEntriesByField) {
  const std::string host = LoopbackAddress();
  const std::unique_ptr<TestDaemon> d =
      Daemon(host, {}, {"tcp 10.0.0.5:1025 192.0.2.1:80 3000", "47 10.0.0.6:0 198.51.100.2:0 3001"});
  ASSERT_TRUE(d->Start()) << d->Log();
  const CliResult text = RunCorvaneCli(As(*d, {"masq", host}));
  const CliResult json = RunCorvaneCli(As(*d, {"masq", host, "--format", "json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["host"], host);
  const nlohmann::json& table = doc["masquerading"];
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0]["protocol"], "tcp");
  EXPECT_EQ(table[0]["source"]["address"], "10.0.0.5");
  EXPECT_EQ(table[0]["source"]["port"], 1025);
  EXPECT_EQ(table[0]["destination"]["address"], "192.0.2.1");
  EXPECT_EQ(table[0]["destination"]["port"], 80);
  EXPECT_EQ(table[0]["masq_port"], 3000);
  EXPECT_EQ(table[1]["protocol"], "all");
  // The text form of this command has no host heading: its lines are exactly the entries' "line"
  // fields.
  std::vector<std::string> lines;
  for (const auto& e : table) lines.push_back(e["line"]);
  EXPECT_EQ(lines, Lines(text.out));
}
}  // namespace
