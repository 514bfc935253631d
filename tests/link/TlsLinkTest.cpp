// Sessions inside TLS between the link and a real corvaned: the same results
// as in the clear, the gateway's key trusted on first use and pinned, a
// changed key or a stripped greeting refused, and whole passwords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "LinkTestSupport.h"
#include "app/ScopedHook.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "link/TokenConfirmation.h"
#include "proto/Vocabulary.h"
#include "support/FakeHostDocument.h"
#include "support/RecordingMessages.h"
#include "support/TestDaemon.h"

using testing_support::TestDaemon;

namespace {
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The user's pinned keys in a file of the test's own, and the policy given.
class Trust {
 public:
  explicit Trust(TrustPolicy policy = {}, std::string path = {})
      : m_path(path.empty() ? MakeDir() + "/known-gateways" : path),
        m_trust(KnownGateways(m_path), WithRecords(std::move(policy))) {}
  ~Trust() {
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(m_dir);
  }
  const std::string& Path() const { return m_path; }
  std::vector<std::string> asked;   // fingerprints the user was asked about
  std::vector<std::string> pinned;  // fingerprints pinned

 private:
  std::string MakeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-trust-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_dir = pattern;
    return m_dir;
  }
  TrustPolicy WithRecords(TrustPolicy p) {
    if (p.ask) {
      p.ask = [this, ask = p.ask](const GatewayId& g, const std::string& f) {
        asked.push_back(f);
        return ask(g, f);
      };
    }
    p.pinned = [this](const GatewayId&, const std::string& f) { pinned.push_back(f); };
    return p;
  }
  std::string m_dir;
  std::string m_path;
  KnownGatewaysTrust m_trust;
  ScopedHook<IGatewayTrust*> m_installed{CurrentLinkPrompts().trust, &m_trust};
};

TrustPolicy AcceptNew() {
  TrustPolicy p;
  p.acceptNew = true;
  return p;
}

RuleEntry Rule(uint8_t n) { return RuleEntry::FromWire(RuleImage(n).data()); }

// Adds, deletes, sets a policy, uploads the whole firewall (written ahead),
// saves it and lists everything back, as a user's session does.
CMasqData* Work(FakeHostDocument& doc) {
  uint8_t image[RuleEntry::kWireSize];
  for (uint8_t n = 1; n <= 3; ++n) {
    Rule(n).ToWire(image);
    EXPECT_TRUE(doc.link.Transact(MakeRequest(kind::kAddRule, chain::kInput, 0, image, sizeof image)));
  }
  EXPECT_EQ(doc.link.DeleteRule(chain::kInput, 2), DeleteOutcome::kDeleted);
  EXPECT_TRUE(doc.link.Transact(MakeRequest(kind::kSetPolicy, chain::kOutput, action::kReject)));
  EXPECT_TRUE(doc.masq.DownloadAll());
  auto forward = std::make_unique<CRuleList>();
  for (uint8_t n = 10; n < 60; ++n) forward->AddEntry(std::make_unique<RuleEntry>(Rule(n)));
  doc.masq.SetRuleList(chain::kForward, std::move(forward));
  EXPECT_TRUE(doc.masq.Upload());
  EXPECT_TRUE(doc.link.Transact(MakeRequest(kind::kWriteScript, 0, 0)));
  EXPECT_TRUE(doc.masq.DownloadAll());
  return &doc.masq;
}

std::vector<std::string> MasqLines(FakeHostDocument& doc) {
  FakeListBox box;
  EXPECT_TRUE(doc.link.ListMasquerading(box));
  return box.rows;
}

bool OpenAndLogin(FakeHostDocument& doc, const TestDaemon& d, const std::string& password) {
  return doc.link.Open(HostAt(d.Address())) && doc.link.Login(d.User(), password);
}
}  // namespace

// The whole session inside TLS gives what it gives in the clear: the same
// listings, masquerading lines and saved state file, with the extension's
// written-ahead upload and streamed listings working inside.
TEST(TlsLink, SessionInsideTlsGivesWhatTheClearOneGives) {
  RecordingMessages messages;
  std::string state[2];
  std::vector<std::string> masq[2];
  std::vector<std::string> rules[2];
  for (int secure = 0; secure < 2; ++secure) {
    TestDaemon d;
    d.Options().masqLines = {"tcp 10.0.0.5:1025 192.0.2.1:80 3000", "udp 10.0.0.6:53 192.0.2.2:53 3001"};
    ASSERT_TRUE(d.Start()) << d.Log();
    std::optional<Trust> trust;
    if (secure) trust.emplace(AcceptNew());
    FakeHostDocument doc;
    ASSERT_TRUE(OpenAndLogin(doc, d, d.Password())) << d.Log();
    EXPECT_EQ(doc.link.Secure(), secure == 1);
    EXPECT_TRUE(doc.link.Extended());
    CMasqData* m = Work(doc);
    for (uint16_t c : chain::kOrder)
      for (const auto& e : *m->GetRuleList(c)) rules[secure].push_back(FormatRuleLine(*e, false));
    masq[secure] = MasqLines(doc);
    EXPECT_TRUE(doc.link.Disconnect());
    state[secure] = FileBytes(d.StatePath());
    EXPECT_EQ(d.Log().find("TLS started") != std::string::npos, secure == 1) << d.Log();
  }
  EXPECT_FALSE(state[0].empty());
  EXPECT_EQ(state[1], state[0]);
  EXPECT_EQ(masq[1], masq[0]);
  EXPECT_EQ(masq[0].size(), 2u);
  EXPECT_EQ(rules[1], rules[0]);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

// First contact asks about the key corvaned --fingerprint shows and pins it
// when the user says yes; later connections do not ask; a no connects to
// nothing.
TEST(TlsLink, FirstContactAsksAndPinsTheKey) {
  RecordingMessages messages;
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string fingerprint = d.Fingerprint();
  ASSERT_TRUE(IsFingerprintText(fingerprint)) << fingerprint;
  std::string path;
  {
    TrustPolicy no;
    no.ask = [](const GatewayId&, const std::string&) { return false; };
    Trust trust(no);
    path = trust.Path();
    FakeHostDocument doc;
    EXPECT_FALSE(doc.link.Open(HostAt(d.Address())));
    EXPECT_EQ(trust.asked, std::vector<std::string>{fingerprint});
    EXPECT_NE(doc.link.LastFailure().find("was not accepted"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  TrustPolicy yes;
  yes.ask = [](const GatewayId& g, const std::string&) { return g.name == "gateway"; };
  Trust trust(yes);
  for (int i = 0; i < 2; ++i) {
    FakeHostDocument doc;
    ASSERT_TRUE(OpenAndLogin(doc, d, d.Password())) << doc.link.LastFailure();
    EXPECT_TRUE(doc.link.Secure());
    EXPECT_TRUE(doc.link.Disconnect());
  }
  EXPECT_EQ(trust.asked, std::vector<std::string>{fingerprint});
  EXPECT_EQ(trust.pinned, std::vector<std::string>{fingerprint});
  EXPECT_EQ(KnownGateways(trust.Path()).Find(d.Address() + ":9500"), fingerprint);
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Unable to connect to host\ngateway: the gateway's key " +
                                     fingerprint + " was not accepted"});
}

// A gateway pinned with one key that shows another (here the daemon's key
// made anew; to the client the same as a man in the middle with a key of
// its own) is refused with what may be happening and what to do; the new
// key given on purpose (--fingerprint) is accepted and pinned instead.
TEST(TlsLink, AChangedKeyIsRefusedUntilTheNewOneIsGivenOnPurpose) {
  RecordingMessages messages;
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string first = d.Fingerprint();
  Trust pinning(AcceptNew());
  {
    FakeHostDocument doc;
    ASSERT_TRUE(OpenAndLogin(doc, d, d.Password()));
  }
  d.Stop();
  std::filesystem::remove(d.KeyPath());
  ASSERT_TRUE(d.Start()) << d.Log();
  const std::string second = d.Fingerprint();
  ASSERT_NE(second, first);
  const size_t before = d.Log().size();
  {
    FakeHostDocument doc;
    EXPECT_FALSE(doc.link.Open(HostAt(d.Address())));
    const std::string why = doc.link.LastFailure();
    EXPECT_NE(why.find("HAS CHANGED"), std::string::npos) << why;
    EXPECT_NE(why.find("intercepting"), std::string::npos) << why;
    EXPECT_NE(why.find("--fingerprint " + second), std::string::npos) << why;
    EXPECT_NE(why.find(pinning.Path()), std::string::npos) << why;
  }
  EXPECT_EQ(KnownGateways(pinning.Path()).Find(d.Address() + ":9500"), first);
  {
    TrustPolicy wrong;
    wrong.expected = first;
    Trust given(wrong, pinning.Path());
    FakeHostDocument doc;
    EXPECT_FALSE(doc.link.Open(HostAt(d.Address())));
    EXPECT_NE(doc.link.LastFailure().find("not the " + first), std::string::npos);
  }
  EXPECT_EQ(d.Log().find("login", before), std::string::npos) << "a login sent to a changed key";
  TrustPolicy right;
  right.expected = second;
  Trust given(right, pinning.Path());
  FakeHostDocument doc;
  ASSERT_TRUE(OpenAndLogin(doc, d, d.Password())) << doc.link.LastFailure();
  EXPECT_EQ(KnownGateways(pinning.Path()).Find(d.Address() + ":9500"), second);
}

// Once pinned, a gateway whose greeting no longer offers TLS (stripped on
// the way, or the daemon's TLS turned off) is refused before any login is
// sent, unless the client is told to speak in the clear with it.
TEST(TlsLink, APinnedGatewayWithoutTlsIsRefusedUnlessToldOtherwise) {
  RecordingMessages messages;
  TestDaemon d;
  ASSERT_TRUE(d.Start()) << d.Log();
  Trust trust(AcceptNew());
  {
    FakeHostDocument doc;
    ASSERT_TRUE(OpenAndLogin(doc, d, d.Password()));
  }
  d.Stop();
  d.Options().extraArgs = {"--tls", "off"};
  ASSERT_TRUE(d.Start()) << d.Log();
  const size_t logins = d.Log().size();
  {
    FakeHostDocument doc;
    EXPECT_FALSE(doc.link.Open(HostAt(d.Address())));
    EXPECT_NE(doc.link.LastFailure().find("offered encryption before and now does not"),
              std::string::npos)
        << doc.link.LastFailure();
  }
  EXPECT_EQ(d.Log().find("login", logins), std::string::npos) << d.Log();
  TrustPolicy clear;
  clear.clear = true;
  Trust told(clear, trust.Path());
  FakeHostDocument doc;
  ASSERT_TRUE(OpenAndLogin(doc, d, d.Password()));
  EXPECT_FALSE(doc.link.Secure());
}

// Inside TLS the whole password counts against the yescrypt hash; a user
// with the DES-based hash alone still logs in inside TLS (8 characters
// count there) and in the clear.
TEST(TlsLink, InsideTlsTheWholePasswordCounts) {
  RecordingMessages messages(MsgButton::Ok);
  const std::string password = "correct horse battery staple";
  const struct {
    const char* name;
    bool modern, legacy;
    bool secure;
    std::string tried;
    bool accepted;
  } rows[] = {
      {"modern, whole password", true, false, true, password, true},
      {"modern, last character differs", true, false, true, password.substr(0, 27) + "f", false},
      {"modern, first 8 characters", true, false, true, password.substr(0, 8), false},
      {"modern, in the clear", true, false, false, password, false},
      {"both, whole password inside TLS", true, true, true, password, true},
      {"both, beyond 8 differs inside TLS", true, true, true, password.substr(0, 8) + "X", false},
      {"both, in the clear: 8 characters count", true, true, false, password.substr(0, 8) + "X", true},
      {"legacy only, inside TLS", false, true, true, password, true},
      {"legacy only, inside TLS: 8 characters count", false, true, true, password.substr(0, 8), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestDaemon d;
    d.Options().password = password;
    d.Options().modernHash = row.modern;
    d.Options().legacyHash = row.legacy;
    ASSERT_TRUE(d.Start()) << d.Log();
    std::optional<Trust> trust;
    if (row.secure) trust.emplace(AcceptNew());
    FakeHostDocument doc;
    ASSERT_TRUE(doc.link.Open(HostAt(d.Address())));
    EXPECT_EQ(doc.link.Secure(), row.secure);
    EXPECT_EQ(doc.link.Login(d.User(), row.tried), row.accepted) << d.Log();
    EXPECT_EQ(d.Log().find(row.tried), std::string::npos) << "password in the log";
  }
}

// The confirming connection of a session inside TLS gives its token only
// inside TLS, to the key the session saw: not to a greeting without TLS (a
// stripped one, or the daemon's TLS turned off) and not to another key. This
// daemon keeps no changes on probation, so a token that arrives is closed as
// a request before login; one that never left shows no such line.
TEST(TlsLink, AConfirmingConnectionGivesItsTokenOnlyInsideTlsToTheSessionsKey) {
  const struct {
    const char* name;
    const char* tls;     // the daemon's setting
    bool sessionsKey;    // the fingerprint given is the daemon's
    bool tlsStarted;
    bool tokenArrived;
  } cases[] = {
      {"the session's key", "optional", true, true, true},
      {"another key", "optional", false, true, false},
      {"no TLS offered", "off", true, false, false},
  };
  for (const auto& c : cases) {
    TestDaemon d;
    d.Options().extraArgs = {"--tls", c.tls};
    ASSERT_TRUE(d.Start()) << d.Log();
    const std::string key =
        c.sessionsKey ? d.Fingerprint() : "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    ChangeToken token;
    token.fill(0x5A);
    const TokenAnswer answer =
        PresentOverNewConnection(HostAt(d.Address()).addresses.front(), TestDaemon::kPort, token,
                                 DefaultLinkWaits(), key);
    EXPECT_EQ(answer.kind, TokenAnswer::Kind::kNone) << c.name;
    // Until the connection's end is logged, after the probe's of the start.
    std::string log;
    for (int i = 0; i < 500 && Count(log = d.Log(), "connection closed: ") < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Count(log, "connection closed: "), 2u) << c.name << log;
    EXPECT_EQ(log.find("TLS started") != std::string::npos, c.tlsStarted) << c.name << log;
    EXPECT_EQ(log.find("request kind 37 before login") != std::string::npos, c.tokenArrived)
        << c.name << log;
  }
}
