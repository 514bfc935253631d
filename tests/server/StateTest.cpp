// Saving the firewall on request and restoring it at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "RawClient.h"
#include "proto/Archive.h"
#include "proto/Vocabulary.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
// A file that cannot be opened reads as an empty string, with no error raised.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The buffer starts zeroed and its last byte is not offered to gethostname, so the name stays
// terminated even when it is cut.
std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Uses the program's own rule encoder. The tests that build documents from it therefore pin the
// layout around the rules, not the bytes within one.
std::string StoredForm(const std::array<uint8_t, 72>& wire) {
  ArchiveWriter ar;
  RuleEntry::FromWire(wire.data()).Store(ar);
  return {ar.Bytes().begin(), ar.Bytes().end()};
}

// The wire image as it comes back from a document: the fields that the
// stored form leaves out are zero.
std::array<uint8_t, 72> AfterStoring(const std::array<uint8_t, 72>& wire) {
  ArchiveWriter ar;
  RuleEntry::FromWire(wire.data()).Store(ar);
  ArchiveReader in(std::span(ar.Bytes()));
  RuleEntry e;
  RuleEntry::Load(in, e);
  std::array<uint8_t, 72> out;
  e.ToWire(out.data());
  return out;
}

// One chain as the document holds it: policy in two bytes and rule count in four, both low byte
// first, then the rules. Policy 4 without rules gives 04 00 00 00 00 00.
std::string Section(uint16_t policy, const std::vector<std::array<uint8_t, 72>>& rules) {
  std::string s;
  s += static_cast<char>(policy & 0xFF);
  s += static_cast<char>(policy >> 8);
  const uint32_t n = static_cast<uint32_t>(rules.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i));
  for (const auto& r : rules) s += StoredForm(r);
  return s;
}

// Three signature bytes, one length byte and the host name, so a name may have at most 255 bytes.
// The literal is split after \x02 because C is a hex digit and would otherwise be read as part of
// the escape.
std::string Header(const std::string& host) {
  return std::string("\x02" "CV", 3) + static_cast<char>(host.size()) + host;
}
}  // namespace

TEST(State, WriteScriptSavesTheDocumentLayoutAndRestartRestoresIt) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
    ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(2)), code::kDone);
    ASSERT_EQ(c.AddRule(chain::kForward, SampleRule(3)), code::kDone);
    ASSERT_TRUE(c.Simple(kind::kSetPolicy, chain::kForward, action::kConvert));
    ASSERT_TRUE(c.Simple(kind::kSetPolicy, chain::kOutput, action::kReject));
    ASSERT_TRUE(c.Simple(kind::kWriteScript));
  }
  // The sections stand in the order forward, output, input, not the order in which the rules were
  // added. The input policy was not set by any request, so accept is the one the daemon started
  // with.
  const std::string expected = Header(ThisHost()) +
                               Section(action::kConvert, {SampleRule(3)}) +
                               Section(action::kReject, {}) +
                               Section(action::kAccept, {SampleRule(1), SampleRule(2)});
  EXPECT_EQ(ReadFile(d.StatePath()), expected);
  struct stat st {};
  ASSERT_EQ(stat(d.StatePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the whole firewall: for the owner only

  // The client above went out of scope first, so the stop happens with no session of this test
  // open.
  EXPECT_EQ(d.Stop(), 0);
  // What a kill during a save or an --add-user can leave goes at start.
  const std::string stale[] = {d.StatePath() + ".tmp-Ab12Cd", d.UsersPath() + ".tmp-Ab12Cd"};
  for (const std::string& path : stale) std::ofstream(path) << "partial";
  ASSERT_TRUE(d.Start()) << d.Log();
  for (const std::string& path : stale) EXPECT_FALSE(std::ifstream(path).good()) << path;
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  uint16_t policy = 0;
  std::vector<std::array<uint8_t, 72>> rules;
  ASSERT_TRUE(c.ListChain(chain::kInput, policy, rules));
  EXPECT_EQ(policy, action::kAccept);
  ASSERT_EQ(rules.size(), 2u);
  // Compared with the rule after a trip through the stored form, since the fields that form omits
  // cannot survive a restart.
  EXPECT_EQ(rules[0], AfterStoring(SampleRule(1)));
  EXPECT_EQ(rules[1], AfterStoring(SampleRule(2)));
  ASSERT_TRUE(c.ListChain(chain::kForward, policy, rules));
  EXPECT_EQ(policy, action::kConvert);
  EXPECT_EQ(rules.size(), 1u);
  ASSERT_TRUE(c.ListChain(chain::kOutput, policy, rules));
  EXPECT_EQ(policy, action::kReject);
  EXPECT_TRUE(rules.empty());
}

TEST(State, ChangesWithoutWriteScriptAreNotSaved) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
  // Passes whether the file is absent or empty, as ReadFile gives an empty string for both.
  EXPECT_TRUE(ReadFile(d.StatePath()).empty());
}

TEST(State, AFileWrittenByTheClientIsRestored) {
  // A document as the client saves it, with another host name.
  const std::string doc = Header("gw.example") + Section(action::kBlock, {}) +
                          Section(action::kAccept, {SampleRule(5)}) + Section(action::kReject, {});
  TestDaemon d;
  // Given to the daemon before its first start, so the rules listed below can only have come from
  // this document.
  d.Options().stateBytes = doc;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  uint16_t policy = 0;
  std::vector<std::array<uint8_t, 72>> rules;
  // The three sections carry different policies and only the second has a rule. Reading them in
  // the wrong order would put the rule or the reject policy on another chain.
  ASSERT_TRUE(c.ListChain(chain::kOutput, policy, rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0], AfterStoring(SampleRule(5)));
  ASSERT_TRUE(c.ListChain(chain::kInput, policy, rules));
  EXPECT_EQ(policy, action::kReject);
}

TEST(State, CorruptStateFileStopsTheStartWithAClearMessage) {
  // The base document is 23 bytes: 5 of header and three empty sections of 6. Cutting one byte
  // loses the high byte of the last count, and the extra x makes 24. In the cut rule, 30 bytes
  // leave at most 24 for the rule after the policy and count.
  const std::string good = Header("h") + Section(4, {}) + Section(4, {}) + Section(4, {});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong signature", std::string("\x02" "CW", 3) + good.substr(3)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + "x"},
      {"rule cut short", Header("h") + Section(4, {SampleRule(1)}).substr(0, 30)},
      {"unknown policy", Header("h") + Section(7, {}) + Section(4, {}) + Section(4, {})},
  };
  for (const auto& c : cases) {
    TestDaemon d;
    d.Options().stateBytes = c.bytes;
    EXPECT_FALSE(d.Start()) << c.name;
    // Start must fail for the stated reason. Without the log checks, a daemon that failed for some
    // other cause would pass too.
    EXPECT_NE(d.Log().find("is corrupt"), std::string::npos) << c.name << ": " << d.Log();
    EXPECT_NE(d.Log().find("refusing to start"), std::string::npos) << c.name;
  }
}

TEST(State, FailedWriteIsNotReportedAsDone) {
  TestDaemon d;
  // The folder does not exist, so no file can be created there whatever user runs the test. A
  // missing state file does not prevent the start, and only the save fails.
  d.Options().extraArgs = {"--state", "/nonexistent-dir/state.cvn"};
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  // Sent by hand rather than through Simple, so that the answer itself can be examined.
  ASSERT_TRUE(c.Send(kind::kWriteScript));
  const uint8_t answer = c.ReadCode();
  EXPECT_NE(answer, code::kDone);
  // The log is read without waiting, so the daemon has to write the reason before it sends its
  // answer.
  EXPECT_NE(d.Log().find("could not save the firewall"), std::string::npos) << d.Log();
}
