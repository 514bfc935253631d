// Opening, greeting and login, and the two dialog objects that drive them.
#include <gtest/gtest.h>

#include <functional>

#include "LinkTestSupport.h"
#include "link/CConnectDlg.h"
#include "link/CIdentityDlg.h"
#include "proto/LoginHash.h"
#include "proto/Archive.h"
#include "support/FakeHostDocument.h"
#include "support/Loopback.h"
#include "support/RecordingMessages.h"
#include "support/ScriptedPeer.h"
#include "support/TestDaemon.h"

namespace {
using testing_support::LoopbackAddress;
using Bytes = ScriptedPeer::Bytes;
Bytes P(uint8_t code) { return ScriptedPeer::Packet(code); }

// Plays the user at the host prompt. shownWith takes the text the dialog passes in before answer
// replaces it, so a test can tell what the field was filled with. With ok false it acts as a
// cancel: the ask is counted and host stays as it was.
class FakeHostPrompt : public IHostPrompt {
 public:
  bool AskHost(std::string& host) override {
    ++asked;
    shownWith = host;
    if (!ok) return false;
    host = answer;
    return true;
  }
  bool ok = true;
  std::string answer;
  std::string shownWith;
  int asked = 0;
};

// Plays the user at the login prompt. A cancel, with ok false, counts as an ask but leaves both
// strings untouched.
class FakeIdentityPrompt : public IIdentityPrompt {
 public:
  bool AskIdentity(std::string& u, std::string& p) override {
    ++asked;
    if (!ok) return false;
    u = user;
    p = password;
    return true;
  }
  bool ok = true;
  std::string user = "root";
  std::string password = "pw";
  int asked = 0;
};
}  // namespace

// Only the code 0x81 opens the link, and a bad checksum on the greeting does not prevent it. Of
// the failures, 0x83 alone has a message; another code or a greeting cut short fails without one.
TEST(Open, GreetingCases) {
  struct Case {
    const char* name;
    Bytes greeting;
    bool result;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"welcome", P(0x81), true, {}},
      {"not allowed", P(0x83), false, {"Computer not allowed to connect to server"}},
      {"other code", P(0x84), false, {}},
      {"short", Bytes{0x81, 0, 0, 0}, false, {}},
      {"welcome with a bad checksum", ScriptedPeer::BadChecksum(P(0x81)), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    // The greeting comes in pieces, so Open has to gather a packet over several reads. Closing
    // afterwards makes the short greeting end instead of leaving the link waiting for the rest.
    peer.SendInPieces(c.greeting, 4).Close();
    peer.Start();
    RecordingMessages messages;
    {
      CFirewallLink link;
      EXPECT_EQ(link.Open(HostAt(address)), c.result);
      EXPECT_EQ(link.IsOpen(), c.result);
    }
    EXPECT_EQ(messages.Texts(), c.messages);
    EXPECT_TRUE(peer.Finish().empty());
  }
}

TEST(Open, NobodyListening) {
  RecordingMessages messages;
  CFirewallLink link;
  // The address has no peer behind it, so the connect itself is refused and no greeting is ever
  // read.
  EXPECT_FALSE(link.Open(HostAt(LoopbackAddress())));
  EXPECT_FALSE(link.IsOpen());
  // Named with the reason, as corvane-cli says it.
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Unable to connect to host\ngateway: Connection refused"});
  EXPECT_TRUE(link.FailureTold());
}

// Covers what can follow the login request: acceptance, refusal, a closed connection and an answer
// cut short. The last two give the same message, since neither brings a full packet. The request
// must have the same bytes whatever the answer is.
TEST(Login, AnswerCases) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> answer;
    bool result;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"accepted", [](ScriptedPeer& p) { p.Send(P(0x82)); }, true, {}},
      {"refused", [](ScriptedPeer& p) { p.Send(P(0x89)); }, false, {"Server does not identify you"}},
      {"closed", [](ScriptedPeer& p) { p.Close(); }, false, {"Protocol not followed!"}},
      {"short", [](ScriptedPeer& p) { p.Send({0x82, 0, 0}).Close(); }, false,
       {"Protocol not followed!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = LoopbackAddress();
    ScriptedPeer peer(address);
    // Expect(1) names the kind of request awaited, the same 1 that is found at offset 6 of the
    // packet below.
    peer.Greet().Expect(1);
    c.answer(peer);
    peer.Start();
    RecordingMessages messages;
    {
      CFirewallLink link;
      ASSERT_TRUE(link.Open(HostAt(address)));
      EXPECT_EQ(link.Login("root", "secret"), c.result);
      EXPECT_EQ(messages.Texts(), c.messages);
    }
    EXPECT_TRUE(peer.Finish().empty());
    ASSERT_EQ(peer.Requests().size(), 1u);
    const Bytes& req = peer.Requests()[0];
    // The text is the user name, a newline and the hash made from both name and password.
    const std::string text = "root\n" + LoginHash("root", "secret");
    // The 11 bytes around the text are 7 in front and 4 behind, as the slice two checks further
    // down cuts them. Offset 4 holds the length of the whole packet, not of the text alone.
    EXPECT_EQ(req.size(), 11 + text.size());
    EXPECT_EQ(req[4], 11 + text.size());
    EXPECT_EQ(req[6], 1);
    EXPECT_EQ(std::string(req.begin() + 7, req.end() - 4), text);
    // The password itself never leaves the client.
    EXPECT_EQ(std::string(req.begin(), req.end()).find("secret"), std::string::npos);
  }
}

TEST(Login, ThirtyCharacterUserGivesA55BytePacket) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Expect(1).Send(P(0x82));
  peer.Start();
  {
    CFirewallLink link;
    ASSERT_TRUE(link.Open(HostAt(address)));
    // 30 characters and the newline make 31 bytes of text, and the frame adds 11. The 55 expected
    // in all leaves 13 for the hash; 55 is 0x37, the length byte at offset 4.
    EXPECT_TRUE(link.Login(std::string(30, 'r'), "pw"));
  }
  EXPECT_TRUE(peer.Finish().empty());
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0].size(), 55u);
  EXPECT_EQ(peer.Requests()[0][4], 0x37);
}

TEST(Login, TextLongerThanOnePacketIsNotSent) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet();
  peer.Start();
  RecordingMessages messages;
  {
    CFirewallLink link;
    ASSERT_TRUE(link.Open(HostAt(address)));
    // 240 characters, a newline and a hash of 13, as in the test above, make 254 bytes, or 265
    // with the frame, more than the length byte at offset 4 can count. Login has to fail before
    // anything is sent, so the peer only greets and must end up with no request.
    EXPECT_FALSE(link.Login(std::string(240, 'u'), "pw"));
  }
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unknown error"});
  EXPECT_TRUE(peer.Finish().empty());
  EXPECT_TRUE(peer.Requests().empty());
}

// The three blocks share one dialog and build on each other: the first asks for the host, the
// second reuses it, the third replaces the text by hand. Moving a block changes what the dialog
// remembers when it starts.
TEST(ConnectDlg, ResolvesOrReadsFourNumbers) {
  FakeResolver resolver;
  const std::string address = LoopbackAddress();
  resolver.hosts["gw.example"] = HostAt(address, "gw.example.test");
  FakeHostPrompt prompt;
  prompt.answer = "gw.example";
  FakeHostDocument doc;
  CConnectDlg dlg(&doc);
  dlg.SetPrompt(&prompt);
  {
    ScriptedPeer peer(address);
    // Request 10 and the answer 0x88 are the exchange that Disconnect goes through. The later
    // blocks use Drop, and their peers expect no request.
    peer.Greet().Expect(10).Send(P(0x88));
    peer.Start();
    RecordingMessages messages;
    ASSERT_TRUE(dlg.Connect());
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_TRUE(dlg.m_bConnected);
    ASSERT_TRUE(dlg.m_pHost);
    EXPECT_EQ(dlg.m_pHost->officialName, "gw.example.test");
    EXPECT_EQ(dlg.m_strHost, "gw.example");
    EXPECT_TRUE(doc.link.Disconnect());
    // Forgets the resolved host and the connected state but keeps m_strHost, which is why the next
    // Connect has no need to ask.
    dlg.ClearConnection();
    EXPECT_FALSE(dlg.m_pHost);
    EXPECT_FALSE(dlg.m_bConnected);
    EXPECT_TRUE(peer.Finish().empty());
  }
  {
    // A second Connect goes to the same host without asking.
    ScriptedPeer peer(address);
    peer.Greet();
    peer.Start();
    ASSERT_TRUE(dlg.Connect());
    EXPECT_EQ(prompt.asked, 1);
    RecordingMessages messages;
    doc.link.Drop();
    EXPECT_TRUE(peer.Finish().empty());
  }
  {
    // Not resolvable but four numbers, each taken modulo 256.
    const std::string raw = testing_support::LoopbackNet().Host(51);
    // The last number becomes 307, and 307 modulo 256 is 51, so the text leads to the same address
    // as Host(51). The resolver has no entry for it, which leaves the reading as four numbers.
    const std::string typed = raw.substr(0, raw.rfind('.')) + ".307";
    ScriptedPeer peer(raw);
    peer.Greet();
    peer.Start();
    dlg.ClearConnection();
    // Set directly, without the prompt; Connect then takes the text as it stands.
    dlg.m_strHost = typed;
    ASSERT_TRUE(dlg.Connect());
    // The name stays as typed, 307 included; only the address is reduced.
    EXPECT_EQ(dlg.m_pHost->officialName, typed);
    EXPECT_EQ(dlg.m_pHost->addresses.front(), HostAt(raw).addresses.front());
    RecordingMessages messages;
    doc.link.Drop();
    EXPECT_TRUE(peer.Finish().empty());
  }
}

// What the user types, port and all, is what the document keeps; the
// connection goes to that port of the resolved host.
TEST(ConnectDlg, HostWithAPort) {
  testing_support::TestDaemon daemon;
  daemon.Options().port = 9602;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  FakeResolver resolver;
  resolver.hosts["gw.example"] = HostAt(daemon.Address(), "gw.example.test");
  FakeHostPrompt prompt;
  prompt.answer = "gw.example:9602";
  FakeHostDocument doc;
  CConnectDlg dlg(&doc);
  dlg.SetPrompt(&prompt);
  RecordingMessages messages;
  ASSERT_TRUE(dlg.Connect()) << doc.link.LastFailure();
  EXPECT_EQ(dlg.m_nPort, 9602);
  EXPECT_EQ(dlg.m_pHost->officialName, "gw.example.test");
  // The port is split off before the lookup, so the resolver is asked for the bare name.
  EXPECT_EQ(resolver.askedNames, std::vector<std::string>{"gw.example"});
  ArchiveWriter ar;
  dlg.Serialize(ar);
  // The first byte is the length of the text: 10 for gw.example, 1 for the colon and 4 for the
  // port.
  EXPECT_EQ(ar.Bytes()[0], 15);  // the typed text, port included
  EXPECT_TRUE(doc.link.Login(daemon.User(), daemon.Password()));
  EXPECT_TRUE(doc.link.Disconnect());

  // A port that is none connects to nothing, as a name that does not resolve.
  // After each failure the dialog comes back filled in with what was typed.
  std::string before;
  // Three ways to fail: a port that is no number, a port outside the range, and no name before the
  // colon. The order matters, because each round after the first also checks what the failure
  // before it led to.
  for (const char* typed : {"gw.example:http", "gw.example:0", ":9602"}) {
    dlg.ClearConnection();
    dlg.m_strHost = typed;
    prompt.answer = typed;
    const int asked = prompt.asked;
    EXPECT_FALSE(dlg.Connect()) << typed;
    EXPECT_NE(dlg.LookupFailure().find("port"), std::string::npos) << typed;
    // The first round follows a Connect that succeeded, so no prompt is required there. After a
    // failure the dialog must ask again even though m_strHost is filled, and must show that text.
    if (!before.empty()) {
      EXPECT_EQ(prompt.asked, asked + 1) << typed;
      EXPECT_EQ(prompt.shownWith, typed);
    }
    before = typed;
  }
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{
                "Unable to connect to host\ngw.example:http: the port 'http' is no number from 1 "
                "to 65535",
                "Unable to connect to host\ngw.example:0: the port '0' is no number from 1 to 65535",
                "Unable to connect to host\n:9602: no host name before the port"}));
  // Corrected in the dialog, the next Connect goes through.
  prompt.answer = "gw.example:9602";
  EXPECT_TRUE(dlg.Connect());
  // The prompt came up with the text that failed last, and the answer then replaced it in
  // m_strHost.
  EXPECT_EQ(prompt.shownWith, ":9602");
  EXPECT_EQ(dlg.m_strHost, "gw.example:9602");
  EXPECT_TRUE(doc.link.Login(daemon.User(), daemon.Password()));
  EXPECT_TRUE(doc.link.Disconnect());
}

TEST(ConnectDlg, CancelAndUnusableNames) {
  FakeResolver resolver;
  FakeHostPrompt prompt;
  prompt.ok = false;
  FakeHostDocument doc;
  CConnectDlg dlg(&doc);
  dlg.SetPrompt(&prompt);
  RecordingMessages messages;
  // A cancel ends Connect before any lookup and is not treated as a failure to report, so there is
  // neither a message nor a name asked of the resolver.
  EXPECT_FALSE(dlg.Connect());
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_TRUE(resolver.askedNames.empty());

  // prompt.ok is still false here. Had Connect asked, it would have ended as a silent cancel; the
  // message below shows that it took the text and tried to resolve it.
  dlg.m_strHost = "no-such-host";
  EXPECT_FALSE(dlg.Connect());
  EXPECT_FALSE(dlg.m_bConnected);
  EXPECT_FALSE(doc.link.IsOpen());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                  "Unable to connect to host\nno-such-host: the name does not resolve"});
  EXPECT_TRUE(dlg.FailureTold());

  // A typed name is kept to 30 characters.
  prompt.ok = true;
  prompt.answer = std::string(40, 'h');
  dlg.m_strHost.clear();
  // The name is cut from 40 to 30 characters and does not resolve either, so Connect fails; what
  // counts is the length left in m_strHost.
  EXPECT_FALSE(dlg.Connect());
  EXPECT_EQ(dlg.m_strHost.size(), 30u);
}

TEST(ConnectDlg, SerializeHostName) {
  // No document is needed to save or load the host name. The stored form is a length byte followed
  // by the characters, so "gw" takes three bytes.
  CConnectDlg dlg(nullptr);
  dlg.m_strHost = "gw";
  ArchiveWriter out;
  dlg.Serialize(out);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{2, 'g', 'w'}));
  CConnectDlg back(nullptr);
  ArchiveReader in(out.Bytes());
  ASSERT_TRUE(back.Serialize(in));
  EXPECT_EQ(back.m_strHost, "gw");
}

TEST(IdentityDlg, AskAndIdentify) {
  FakeIdentityPrompt prompt;
  FakeHostDocument doc;
  CIdentityDlg dlg(&doc);
  dlg.SetPrompt(&prompt);
  RecordingMessages messages;

  // Neither a cancel nor an empty user name reaches the link, which is not even open yet. Both
  // count as asks, and neither gives a message.
  prompt.ok = false;
  EXPECT_FALSE(dlg.Identify());  // cancelled: nothing sent
  EXPECT_FALSE(dlg.m_bIdentified);
  prompt.ok = true;
  prompt.user.clear();
  EXPECT_FALSE(dlg.Identify());  // empty user name: still unidentified
  EXPECT_FALSE(dlg.m_bIdentified);
  EXPECT_EQ(prompt.asked, 2);
  EXPECT_TRUE(messages.Messages().empty());

  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  // The peer accepts the first login and refuses the second, so the two calls of Identify below
  // differ in the server's answer alone.
  peer.Greet().Expect(1).Send(P(0x82)).Expect(1).Send(P(0x89));
  peer.Start();
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  prompt.user = "admin";
  prompt.password = "";  // an empty password is accepted
  EXPECT_TRUE(dlg.Identify());
  EXPECT_TRUE(dlg.m_bIdentified);
  EXPECT_TRUE(dlg.m_bLoggedIn);
  EXPECT_EQ(prompt.asked, 3);
  // Identified: the next login does not ask again.
  EXPECT_FALSE(dlg.Identify());
  EXPECT_FALSE(dlg.m_bLoggedIn);
  EXPECT_EQ(prompt.asked, 3);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Server does not identify you"});
  // Cancelling a later ask keeps the identity.
  prompt.ok = false;
  EXPECT_FALSE(dlg.AskIdentity());
  EXPECT_TRUE(dlg.m_bIdentified);
  EXPECT_EQ(dlg.m_strUser, "admin");
  doc.link.Drop();
  EXPECT_TRUE(peer.Finish().empty());
  ASSERT_EQ(peer.Requests().size(), 2u);
  // Both logins were made from the one kept identity, so the packets must be equal byte for byte.
  EXPECT_EQ(peer.Requests()[0], peer.Requests()[1]);
}

// The limit of 30 counts characters: 29 a and an e acute go out whole, one
// character more is refused with the limit and nothing is sent.
TEST(IdentityDlg, UserNamesAreCountedInCharacters) {
  // The accented letter is two bytes in UTF-8, so the name has 30 characters in 31 bytes. A limit
  // counted in bytes would refuse it.
  const std::string thirty = std::string(29, 'a') + "\xC3\xA9";
  FakeIdentityPrompt prompt;
  FakeHostDocument doc;
  CIdentityDlg dlg(&doc);
  dlg.SetPrompt(&prompt);
  RecordingMessages messages;
  // Now 31 characters, one over the limit. AskIdentity refuses the name as a whole, without
  // cutting it the way the host name is cut, and the dialog stays unidentified.
  prompt.user = thirty + "x";
  EXPECT_FALSE(dlg.AskIdentity());
  EXPECT_FALSE(dlg.m_bIdentified);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Please enter no more than 30 characters."});

  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Expect(1).Send(P(0x82));
  peer.Start();
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  prompt.user = thirty;
  EXPECT_TRUE(dlg.Identify());
  EXPECT_EQ(dlg.m_strUser, thirty);
  doc.link.Drop();
  EXPECT_TRUE(peer.Finish().empty());
  ASSERT_EQ(peer.Requests().size(), 1u);
  const Bytes& login = peer.Requests()[0];
  // The text starts at offset 7; 32 is the 31 bytes of the name and the newline, so a letter cut
  // in half would show here.
  EXPECT_EQ(std::string(login.begin() + 7, login.begin() + 7 + 32), thirty + "\n");
}
