// Revisions and the audit trail of a real daemon: one revision per kept
// change of every kind, none for a refused one, bounded, across restarts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "RawClient.h"
#include "proto/Capability.h"
#include "proto/LoginHash.h"
#include "proto/RevisionInfo.h"
#include "proto/Vocabulary.h"
#include "server/backend/Revision.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
// Reads the revisions from the daemon's folder on disk, not over the protocol, so a test sees what
// was really kept. A file that does not decode fails the test and is left out; a folder that
// cannot be opened gives an empty list.
std::vector<corvaned::Revision> Revisions(const TestDaemon& d) {
  const std::string folder = d.Dir() + "/history";
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      if (corvaned::RevisionFileNumber(e->d_name)) names.push_back(e->d_name);
    closedir(dir);
  }
  // readdir returns names in no fixed order. The numbers in the names are padded with zeros, as in
  // 00000006.rev, so sorting them as text puts the oldest revision first.
  std::sort(names.begin(), names.end());
  std::vector<corvaned::Revision> out;
  for (const std::string& n : names) {
    std::ifstream in(folder + "/" + n, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto r = corvaned::DecodeRevision(bytes);
    EXPECT_TRUE(r) << n;
    if (r) out.push_back(std::move(*r));
  }
  return out;
}

// The live firewall as a client lists it.
FirewallState Listed(RawClient& c) {
  // Each chain is a listing of its own, so the result is one consistent firewall only while no
  // other client makes changes. The policy goes straight into the state through the reference
  // argument.
  FirewallState s;
  for (const uint16_t chain : chain::kOrder) {
    std::vector<std::array<uint8_t, 72>> rules;
    EXPECT_TRUE(c.ListChain(static_cast<uint8_t>(chain), s[chain].policy, rules));
    for (const auto& w : rules) s[chain].rules.push_back(RuleEntry::FromWire(w.data()));
  }
  return s;
}

// A rule of nothing but what the state file keeps, so a restart from it
// serves the same firewall.
std::array<uint8_t, 72> StorableRule(uint8_t seed) {
  RuleEntry e = RuleEntry::FromWire(SampleRule(seed).data());
  // If these fields were left set, the firewall loaded after a restart would differ from the last
  // revision, and the daemon would record one more at start.
  e.next = e.via = e.viaDevice = 0;
  e.padding = 0;
  e.tail = {};
  std::array<uint8_t, 72> w;
  e.ToWire(w.data());
  return w;
}

std::string Latest(const TestDaemon& d) {
  const auto revisions = Revisions(d);
  return revisions.empty() ? std::string() : revisions.back().info.summary;
}
}  // namespace

// The revisions build up in a fixed order, which the indexes and numbers below rely on: 1 is the
// start, 2 and 3 the adds, 4 the delete, 5 the input policy, 6 the rebuilt output chain, 7 its
// policy and 8 the whole upload.
TEST(History, EachKeptChangeIsARevisionWithTheWholeFirewall) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address(), d.Address());  // from the daemon's own address: the log names it
  ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
  ASSERT_EQ(Revisions(d).size(), 1u);
  EXPECT_EQ(Revisions(d)[0].info.summary, "firewall at start");

  ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
  ASSERT_EQ(c.AddRule(chain::kForward, SampleRule(2)), code::kDone);
  ASSERT_EQ(c.DeleteRule(chain::kForward, 1), code::kDone);
  EXPECT_EQ(Latest(d).rfind("forward: rule 1 removed (", 0), 0u) << Latest(d);
  ASSERT_TRUE(c.Simple(kind::kSetPolicy, chain::kInput, action::kBlock));
  EXPECT_EQ(Latest(d), "input: policy accept → block");
  // A chain rebuild and a whole upload are one revision each.
  ASSERT_TRUE(c.Simple(kind::kBeginChain, chain::kOutput));
  ASSERT_EQ(c.AddRule(chain::kOutput, SampleRule(3)), code::kDone);
  ASSERT_EQ(c.AddRule(chain::kOutput, SampleRule(4)), code::kDone);
  ASSERT_TRUE(c.Simple(kind::kSetPolicy, chain::kOutput, action::kReject));
  // Index 5 is revision 6: both adds after kBeginChain share it, while the policy set after them
  // gets revision 7. Within the upload below, the policies belong to the one revision.
  EXPECT_EQ(Revisions(d).at(5).info.summary, "output: 2 rules added");
  EXPECT_EQ(Latest(d), "output: policy accept → reject");
  ASSERT_TRUE(c.Simple(kind::kBeginAll));
  for (const uint16_t chain : chain::kOrder) {
    ASSERT_TRUE(c.Simple(kind::kBeginChain, static_cast<uint8_t>(chain)));
    ASSERT_EQ(c.AddRule(static_cast<uint8_t>(chain), SampleRule(5)), code::kDone);
    ASSERT_TRUE(c.Simple(kind::kSetPolicy, static_cast<uint8_t>(chain), action::kAccept));
  }
  // Taken before the refused delete, to be compared with the firewall stored in revision 8.
  const FirewallState live = Listed(c);

  const auto revisions = Revisions(d);
  ASSERT_EQ(revisions.size(), 8u);
  for (size_t i = 0; i < revisions.size(); ++i) EXPECT_EQ(revisions[i].info.number, i + 1);
  EXPECT_EQ(revisions[1].info.user, "admin");
  EXPECT_EQ(revisions[1].info.address, d.Address());
  EXPECT_EQ(revisions[1].info.summary.rfind("input: rule 1 added (", 0), 0u);
  uint8_t wire[RuleEntry::kWireSize];
  // Revision 2 must hold the firewall as it was right after the first add, untouched by the later
  // changes to the same chain.
  revisions[1].firewall[chain::kInput].rules.at(0).ToWire(wire);
  EXPECT_TRUE(std::equal(wire, wire + sizeof wire, SampleRule(1).begin()));  // every byte
  EXPECT_EQ(revisions.back().firewall, live);
  EXPECT_EQ(revisions.back().info.summary.rfind("forward: ", 0), 0u);
  // The upload changes every chain, so its summary joins one part for each with semicolons:
  // forward was empty and gains a rule, and output goes from two rules to one.
  EXPECT_NE(revisions.back().info.summary.find("; output: "), std::string::npos);

  // Refused: no revision, one audit line.
  EXPECT_EQ(c.DeleteRule(chain::kOutput, 9), code::kRefused);
  EXPECT_EQ(Revisions(d).size(), 8u);
  // The reply and the log reach the test by different ways, so it waits for the audit line instead
  // of expecting it to be there already.
  EXPECT_TRUE(d.WaitForLog("audit: user=admin address=" + d.Address() +
                           " chain=output what=\"delete rule 9\" result=refused "
                           "reason=\"no such rule\"\n"))
      << d.Log();
  EXPECT_TRUE(d.WaitForLog("audit: user=admin address=" + d.Address() +
                           " chain=input what=\"input: policy accept → block\" result=kept "
                           "revision=5\n"))
      << d.Log();
}

// With room for three, the start and five adds make revisions 1 to 6, of which 4, 5 and 6 stay.
// The delete after the restart becomes 7 and pushes out 4, so numbering goes on from the files and
// never starts again at 1.
TEST(History, BoundedOwnerOnlyAndKeptAcrossRestarts) {
  TestDaemon d;
  d.Options().extraArgs = {"--history", "3"};
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    for (uint8_t i = 1; i <= 5; ++i)
      ASSERT_EQ(c.AddRule(chain::kInput, StorableRule(i)), code::kDone);
  }
  auto revisions = Revisions(d);
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions.front().info.number, 4u);  // the start and the first two adds are gone
  EXPECT_EQ(revisions.back().info.number, 6u);
  struct stat st {};
  ASSERT_EQ(stat((d.Dir() + "/history").c_str(), &st), 0);
  // The mask drops the file type bits that stat also reports and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((d.Dir() + "/history/00000006.rev").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The memory backend starts from the state file: save it, so the restart
  // serves the same firewall and adds no revision of its own.
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_TRUE(c.Simple(kind::kWriteScript));
  }
  ASSERT_EQ(d.Stop(), 0);
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_EQ(c.DeleteRule(chain::kInput, 1), code::kDone);
  }
  revisions = Revisions(d);
  ASSERT_EQ(revisions.size(), 3u);
  // Also proves that the restart added nothing: with a revision of its own at start, the delete
  // would be 8 and the oldest one left 6.
  EXPECT_EQ(revisions.front().info.number, 5u);
  EXPECT_EQ(revisions.back().info.number, 7u);
  EXPECT_EQ(revisions.back().info.summary.rfind("input: rule 1 removed (", 0), 0u);
}

// The counterpart of the saved restart above: no kWriteScript is sent, so the firewall at start
// differs from revision 2, the last one kept. The daemon records the difference as revision 3, and
// its summary shows the rule as removed.
TEST(History, AFirewallChangedWhileTheDaemonWasAwayIsARevisionAtStart) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  {
    RawClient c(d.Address());
    ASSERT_TRUE(c.GreetAndLogin("admin", "secret"));
    ASSERT_EQ(c.AddRule(chain::kInput, SampleRule(1)), code::kDone);
  }
  // Not saved: the restart serves the state file's empty firewall again.
  ASSERT_EQ(d.Stop(), 0);
  ASSERT_TRUE(d.Start()) << d.Log();
  const auto revisions = Revisions(d);
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions.back().info.summary.rfind("firewall at start: input: rule 1 removed", 0), 0u)
      << revisions.back().info.summary;
}

namespace {
// Encodes a revision number as four bytes, lowest first: 3 becomes 03 00 00 00 and 300 becomes 2C
// 01 00 00. The braces build the string from a list of characters, so zero bytes are kept and the
// length is always four.
std::string Number(uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}

// Greets and logs in; the greeting's feature bits into features.
bool LoginSeeingFeatures(RawClient& c, uint8_t& features) {
  // The daemon speaks first, so the greeting has to be read before the login is sent; its arg byte
  // carries the feature bits.
  Reply greeting;
  if (!c.Read(greeting) || greeting.code != code::kWelcome) return false;
  features = greeting.arg;
  const std::string text = LoginText("admin", "secret");
  return c.Send(kind::kLogin, 0, 0, text.data(), text.size()) && c.ReadCode() == code::kLoggedIn;
}

// Collects entries up to the first packet with another code. That packet is consumed too, which
// leaves the connection ready for the next request. A connection that closes early also ends the
// loop, so callers check the size of the list.
std::vector<RevisionInfo> ListOver(RawClient& c) {
  std::vector<RevisionInfo> out;
  EXPECT_TRUE(c.SendPacket(capability::kListRevisions, 0, 0, 0));
  for (Reply r; c.Read(r) && r.code == code::kEntry;) {
    RevisionInfo info;
    EXPECT_TRUE(DecodeRevisionPayload({r.payload->data(), r.payloadSize}, info));
    out.push_back(info);
  }
  return out;
}

// The revision's firewall as kFetchRevision sends it; false when refused.
bool FetchOver(RawClient& c, uint32_t number, FirewallState& firewall) {
  // The first entry only tells that the revision exists, and its content is not used. Every later
  // one names its chain in arg and the policy in number. On a refusal the caller's firewall stays
  // as it was.
  EXPECT_TRUE(c.SendPacket(capability::kFetchRevision, 0, 0, 1, Number(number)));
  Reply head;
  if (!c.Read(head) || head.code != code::kEntry) return false;
  firewall = {};
  for (Reply r; c.Read(r) && r.code == code::kEntry;) {
    firewall[r.arg].policy = r.number;
    // An entry without a full rule still sets the policy above, so a chain with no rules can be
    // sent as well.
    if (r.payloadSize == RuleEntry::kWireSize)
      firewall[r.arg].rules.push_back(RuleEntry::FromWire(r.payload->data()));
  }
  return true;
}
}  // namespace

TEST(HistoryRequests, ListFetchAndRevertGiveBackEveryByte) {
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  uint8_t features = 0;
  ASSERT_TRUE(LoginSeeingFeatures(c, features));
  EXPECT_TRUE(features & capability::kFeatureHistory);
  ASSERT_EQ(c.AddRule(chain::kForward, SampleRule(1)), code::kDone);
  ASSERT_EQ(c.AddRule(chain::kForward, SampleRule(2)), code::kDone);
  // The start and two adds make this the content of revision 3. The policy change and the delete
  // that follow are 4 and 5, so the revert has two chains to put back.
  const FirewallState atThree = Listed(c);
  ASSERT_TRUE(c.Simple(kind::kSetPolicy, chain::kInput, action::kBlock));
  ASSERT_EQ(c.DeleteRule(chain::kForward, 1), code::kDone);

  const auto listed = ListOver(c);
  ASSERT_EQ(listed.size(), 5u);
  // The list runs from the oldest on, so index 2 is revision 3 and index 3 is revision 4.
  EXPECT_EQ(listed[2].number, 3u);
  EXPECT_EQ(listed[2].user, "admin");
  EXPECT_EQ(listed[3].summary, "input: policy accept → block");
  FirewallState fetched;
  ASSERT_TRUE(FetchOver(c, 3, fetched));
  EXPECT_EQ(fetched, atThree);
  EXPECT_FALSE(FetchOver(c, 99, fetched));

  // The revert is a change like any other, and a revision of its own.
  ASSERT_TRUE(c.SendPacket(capability::kRevertToRevision, 0, 0, 1, Number(3)));
  EXPECT_EQ(c.ReadCode(), code::kDone);
  const FirewallState back = Listed(c);
  EXPECT_EQ(back, atThree);
  std::vector<std::array<uint8_t, 72>> rules;
  uint16_t policy = 0;
  ASSERT_TRUE(c.ListChain(chain::kForward, policy, rules));
  // Compared with the bytes the client first sent, not only with an earlier listing. The order
  // counts too: the deleted rule has to come back ahead of the one that stayed.
  EXPECT_EQ(rules, (std::vector<std::array<uint8_t, 72>>{SampleRule(1), SampleRule(2)}));
  const auto after = ListOver(c);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after.back().summary.rfind("revert to revision 3: forward: rule 1 added", 0), 0u)
      << after.back().summary;
  EXPECT_NE(after.back().summary.find("input: policy block → accept"), std::string::npos);

  ASSERT_TRUE(c.SendPacket(capability::kRevertToRevision, 0, 0, 1, Number(42)));
  EXPECT_EQ(c.ReadCode(), code::kRefused);
  // A refused revert adds no revision, so the six from before remain.
  EXPECT_EQ(ListOver(c).size(), 6u);
  EXPECT_TRUE(d.WaitForLog("what=\"revert to revision 42\" result=refused reason=\"no such revision\""))
      << d.Log();
}

TEST(HistoryRequests, WithoutHistoryNeitherOfferedNorAnswered) {
  TestDaemon d;
  d.Options().extraArgs = {"--history", "0"};
  ASSERT_TRUE(d.Start()) << d.Log();
  RawClient c(d.Address());
  uint8_t features = 0;
  ASSERT_TRUE(LoginSeeingFeatures(c, features));
  EXPECT_FALSE(features & capability::kFeatureHistory);
  // A change is made first, so that the empty history below shows that nothing was recorded and
  // not merely that nothing happened.
  ASSERT_EQ(c.AddRule(chain::kForward, SampleRule(1)), code::kDone);
  EXPECT_TRUE(Revisions(d).empty());
  ASSERT_TRUE(c.SendPacket(capability::kListRevisions, 0, 0, 0));
  EXPECT_TRUE(c.SeesClose());  // an unknown request, as before
}
