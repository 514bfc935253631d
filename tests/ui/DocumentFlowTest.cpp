// The document and its rule view against a real corvaned on loopback:
// connecting, loading, rule and policy changes, the script, the
// masquerading table, disconnecting, failures and refresh timing.
#include <gtest/gtest.h>

#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "app/Messages.h"
#include "support/RecordingMessages.h"
#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "link/CIdentityDlg.h"
#include "proto/Archive.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "proto/Capability.h"
#include "proto/Vocabulary.h"
#include "support/ScriptedPeer.h"
#include "support/Loopback.h"
#include "support/TestDaemon.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CMasqListDlg.h"
#include "ui/CWruleView.h"

using testing_support::LoopbackAddress;
using testing_support::TestDaemon;

namespace {
RuleEntry WebRule(uint8_t lastOctet) {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 0, 0, 0};
  e.srcMask = {255, 0, 0, 0};
  e.dst = {192, 168, 1, lastOctet};
  e.dstMask = {255, 255, 255, 255};
  e.flags = action::kAccept | protocol::kTcp;
  e.dstPortCount = 1;
  e.ports[0] = 80;
  return e;
}

// A test first calls StartDaemon or queues the dialogs' answers, then NewDocument, because
// activating the view already opens the connection and asks. Afterwards the helpers play the user:
// they set a fake control and then call the handler a real window would call. The outcome is read
// from the document, the fake window and the recorded messages.
class DocumentFlow : public ::testing::Test {
 protected:
  // A daemon of its own and the answers for its host and user.
  void StartDaemon(std::vector<std::string> masqLines = {}) {
    daemon = std::make_unique<TestDaemon>();
    daemon->Options().masqLines = std::move(masqLines);
    ASSERT_TRUE(daemon->Start()) << daemon->Log();
    fakes.AnswerFor(*daemon);
  }
  // A new document with its view, shown and active.
  void NewDocument() {
    doc = std::make_unique<CCorvaneDoc>(&table);
    ASSERT_TRUE(doc->OnNewDocument());
    view = std::make_unique<CWruleView>(doc.get(), &window);
    view->OnInitialUpdate();
    view->OnActivateView(true);
  }
  // A second call does nothing, so a test may close the document itself and TearDown can still
  // run. The daemon is a member and outlives this call, so a goodbye still finds it running unless
  // the test stopped it.
  void CloseDocument() {
    if (doc) doc->OnCloseDocument();
    view.reset();
    doc.reset();
  }
  void TearDown() override { CloseDocument(); }

  void Choose(FakeChooser& chooser, const std::string& text) { window.Pick(chooser, text); }
  void ShowChain(const std::string& name) {
    Choose(window.chain, name);
    view->OnChainChange();
  }
  void SelectRow(int row) {
    window.list.SetCurSel(row);
    view->OnSelChange();
  }
  bool AddRule(const RuleEntry& e) {
    // The queued function overwrites the whole entry the fake editor is given, in place of typing.
    // It holds a copy of e, since it runs later than it is queued. AddRule then tells success by
    // the connection, because a failed server operation closes it.
    fakes.editor->edits.push_back([e](RuleEntry& entry) { entry = e; });
    view->OnAddRule();
    return doc->IsConnected();
  }
  std::string ServerClosed() { return FormatMessage(msg::kServerClosed, daemon->Address()); }

  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  DocumentTable table;
  FakeRuleViewWindow window;
  std::unique_ptr<TestDaemon> daemon;
  std::unique_ptr<CCorvaneDoc> doc;
  std::unique_ptr<CWruleView> view;
};
}  // namespace

TEST_F(DocumentFlow, NewDocumentConnectsLogsInAndShowsForward) {
  StartDaemon();
  NewDocument();
  EXPECT_EQ(fakes.host.shownWith, std::vector<std::string>{""});  // "Connect to" came first, empty
  EXPECT_EQ(fakes.identity.asked, 1);
  EXPECT_TRUE(doc->IsConnected());
  EXPECT_TRUE(doc->IsLoggedIn());
  EXPECT_EQ(doc->GetTitle(), daemon->Address());
  EXPECT_NE(doc->LastRefresh(), 0);
  EXPECT_EQ(window.chain.items, (std::vector<std::string>{"forward", "input", "output"}));
  EXPECT_EQ(window.chain.GetSelectedText(), "forward");
  EXPECT_EQ(window.policy.items, (std::vector<std::string>{"accept", "block", "convert", "reject"}));
  EXPECT_EQ(window.policy.GetSelectedText(), "accept");
  EXPECT_EQ(view->m_nChain, chain::kForward);
  EXPECT_EQ(view->m_pRuleList, doc->GetMasqData()->GetRuleList(chain::kForward));
  EXPECT_EQ(window.stops, (std::vector<int>{60, 120, 160, 220, 280, 320, 365}));
  EXPECT_EQ(window.heading.text, LoadString(msg::kRuleHeading));
  for (int id : {viewid::kPolicy, viewid::kList, viewid::kAdd, viewid::kDelete, viewid::kChange,
                 viewid::kMasq})
    EXPECT_TRUE(window.enabled[id]) << id;
  EXPECT_EQ(window.faces[viewid::kAdd], 162);
  EXPECT_EQ(window.faces[viewid::kMasq], 165);
  EXPECT_TRUE(messages.Texts().empty());
  // The input chain offers no "convert".
  ShowChain("input");
  EXPECT_EQ(window.policy.items, (std::vector<std::string>{"accept", "block", "reject"}));
  ShowChain("forward");
  EXPECT_EQ(window.policy.items, (std::vector<std::string>{"accept", "block", "convert", "reject"}));
}

TEST_F(DocumentFlow, FirstConnectionLoadsEveryChainNotOnlyTheShownOne) {
  // The gateway starts with a rule on input and output blocked.
  CCorvaneDoc stored(&table);
  ASSERT_TRUE(stored.OnNewDocument());
  auto inputRules = std::make_unique<CRuleList>();
  inputRules->AddEntry(std::make_unique<RuleEntry>(WebRule(7)));
  stored.GetMasqData()->SetRuleList(chain::kInput, std::move(inputRules));
  stored.GetMasqData()->SetPolicy(chain::kOutput, action::kBlock);
  // Serialize writes the format of a saved document, and the daemon takes the same bytes as its
  // state file, so the starting state needs no connection.
  ArchiveWriter ar;
  stored.Serialize(ar);
  stored.OnCloseDocument();
  daemon = std::make_unique<TestDaemon>();
  daemon->Options().stateBytes.assign(ar.Bytes().begin(), ar.Bytes().end());
  ASSERT_TRUE(daemon->Start()) << daemon->Log();
  fakes.AnswerFor(*daemon);

  NewDocument();
  ASSERT_TRUE(doc->IsLoggedIn());
  EXPECT_EQ(window.chain.GetSelectedText(), "forward");
  // Forward is shown and empty; the rule and the policy below belong to chains nobody selected, so
  // they can only be there if the first load fetched those too.
  EXPECT_TRUE(window.list.rows.empty());
  ASSERT_EQ(doc->GetMasqData()->GetRuleList(chain::kInput)->Count(), 1u);
  EXPECT_EQ(*doc->GetMasqData()->GetRuleList(chain::kInput)->At(0), WebRule(7));
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kOutput), action::kBlock);
}

TEST_F(DocumentFlow, CancelledConnectLeavesTheDocumentUnconnected) {
  // An empty optional stands for Cancel in the host dialog. No daemon runs in this test, and
  // identity.asked stays 0 because without a connection there is nobody to log in to.
  fakes.host.answers = {std::nullopt};
  NewDocument();
  EXPECT_FALSE(doc->IsConnected());
  EXPECT_EQ(doc->GetTitle(), "Unconnected");
  EXPECT_EQ(fakes.identity.asked, 0);
  EXPECT_FALSE(window.enabled[viewid::kAdd]);
  EXPECT_TRUE(doc->IsCommandEnabled(cmd::kConnect));
  EXPECT_FALSE(doc->IsCommandEnabled(cmd::kDisconnect));
  EXPECT_FALSE(doc->IsCommandEnabled(cmd::kMasquerading));
  CloseDocument();  // unconnected: no message
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DocumentFlow, AddChangeAndDeleteARule) {
  StartDaemon();
  NewDocument();
  ASSERT_TRUE(AddRule(WebRule(10)));
  EXPECT_EQ(fakes.editor->newRules, 1);
  EXPECT_EQ(fakes.editor->changes, std::vector<bool>{false});
  ASSERT_EQ(window.list.rows, std::vector<std::string>{FormatRuleLine(WebRule(10), false)});

  // Change: the dialog starts from the selected rule.
  SelectRow(0);
  // Only dst is edited. The row expected below is that of WebRule(20), so the other fields must
  // have come from the selected rule; given keeps the entry as it was before the edit, still with
  // 192.168.1.10.
  fakes.editor->edits.push_back([](RuleEntry& e) { e.dst = {192, 168, 1, 20}; });
  view->OnChangeRule();
  ASSERT_TRUE(doc->IsConnected());
  EXPECT_EQ(fakes.editor->given.back().dst, (IPv4{192, 168, 1, 10}));
  ASSERT_EQ(window.list.rows, std::vector<std::string>{FormatRuleLine(WebRule(20), false)});
  EXPECT_EQ(window.list.selection, 0);  // the selection survives the reload

  // A double click opens the dialog too; cancelling it sends nothing.
  fakes.editor->edits.push_back(nullptr);
  view->OnDblClk();
  EXPECT_EQ(fakes.editor->changes.back(), true);

  view->OnDeleteRule();
  ASSERT_TRUE(doc->IsConnected());
  EXPECT_TRUE(window.list.rows.empty());
  // The list keeps a selection of its own besides the control's. It must be cleared with the
  // deleted rule, or the calls below would act on a stale one and not ask for a selection.
  EXPECT_FALSE(view->m_pRuleList->HasSelection());
  // Nothing selected now.
  view->OnDeleteRule();
  view->OnChangeRule();
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{"Select one rule first!!", "Select one rule first!!"}));
  EXPECT_TRUE(doc->IsConnected());
}

TEST_F(DocumentFlow, InputPolicyAsksAndNoSendsNothing) {
  StartDaemon();
  NewDocument();
  ShowChain("input");
  Choose(window.policy, "block");
  messages.Answer(MsgButton::No);
  view->OnPolicyChange();
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0].text, FormatMessage(msg::kChangePolicy, "input"));
  EXPECT_EQ(messages.Messages()[0].style, MsgStyle::YesNoInfoDefaultNo);
  EXPECT_EQ(window.policy.GetSelectedText(), "accept");
  // Refresh reads the policy from the gateway again; without it the next check would only see the
  // document's own copy.
  doc->Refresh();
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kInput), action::kAccept);

  Choose(window.policy, "block");
  messages.Answer(MsgButton::Yes);
  view->OnPolicyChange();
  doc->Refresh();
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kInput), action::kBlock);
  EXPECT_EQ(window.policy.GetSelectedText(), "block");

  // The forward chain changes without a question.
  messages.Clear();
  ShowChain("forward");
  Choose(window.policy, "reject");
  view->OnPolicyChange();
  doc->Refresh();
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kForward), action::kReject);
  EXPECT_TRUE(doc->IsConnected());
}

TEST_F(DocumentFlow, ScriptItAsksFirst) {
  StartDaemon();
  NewDocument();
  doc->OnScript();  // answered No by default
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(msg::kWriteScript)});
  EXPECT_EQ(messages.Messages()[0].style, MsgStyle::YesNoInfoDefaultNo);
  messages.Answer(MsgButton::Yes);
  doc->OnScript();
  EXPECT_TRUE(doc->IsConnected());
  EXPECT_EQ(messages.Texts().size(), 2u);
}

TEST_F(DocumentFlow, MasqueradingTableTwiceFromButtonAndMenu) {
  StartDaemon({"udp 10.0.0.5:1025 192.0.2.1:80 3000"});
  NewDocument();
  EXPECT_TRUE(doc->IsCommandEnabled(cmd::kMasquerading));
  view->OnMasquerading();
  const std::vector<std::string> lines = fakes.masq.list.rows;
  ASSERT_EQ(lines.size(), 1u);
  // The last field of the masq line, 3000, becomes the fourth column, ahead of the destination.
  // Numbers are padded on the left: 1025 and 80 to seven characters, 3000 to eight.
  EXPECT_EQ(lines[0], "UDP\t10.0.0.5\t   1025\t    3000\t  192.0.2.1\t     80");
  EXPECT_EQ(fakes.masq.heading.text, LoadString(msg::kMasqHeading));
  EXPECT_EQ(fakes.masq.stops, (std::vector<int>{50, 120, 170, 250, 320}));
  doc->OnMasquerading();  // the Connection menu's item runs the same action
  EXPECT_EQ(fakes.masq.opened, 2);
  EXPECT_EQ(fakes.masq.list.rows, lines);  // filled anew, no lines of the first opening
  EXPECT_TRUE(doc->IsConnected());
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DocumentFlow, DisconnectThenConnectAgainWithoutTheDialog) {
  StartDaemon();
  NewDocument();
  ASSERT_TRUE(AddRule(WebRule(10)));
  doc->Disconnect();
  EXPECT_FALSE(doc->IsConnected());
  EXPECT_EQ(doc->GetTitle(), "Unconnected");
  // Disconnecting empties the view as well, so the row seen after reconnecting must have come from
  // the daemon, which kept the rule.
  EXPECT_TRUE(window.list.rows.empty());
  EXPECT_EQ(window.policy.selection, -1);
  EXPECT_FALSE(window.enabled[viewid::kAdd]);
  EXPECT_TRUE(messages.Texts().empty());
  doc->Disconnect();  // not connected
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"You are not connected to any host"});

  doc->OnConnect();
  EXPECT_EQ(fakes.host.shownWith.size(), 1u);  // the host name was kept
  EXPECT_EQ(fakes.identity.asked, 1);         // and so was the identity
  EXPECT_TRUE(doc->IsLoggedIn());
  EXPECT_TRUE(window.enabled[viewid::kAdd]);
  EXPECT_EQ(window.list.rows.size(), 1u);
  doc->OnConnect();
  EXPECT_EQ(messages.Texts().back(), FormatMessage(msg::kStillConnected, daemon->Address()));
}

TEST_F(DocumentFlow, FailedServerOperationEndsWithServerClosed) {
  StartDaemon();
  NewDocument();
  daemon->Stop();
  doc->Refresh();
  EXPECT_FALSE(doc->IsConnected());
  EXPECT_EQ(doc->GetTitle(), "Unconnected");
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back().text, ServerClosed());
  EXPECT_EQ(messages.Messages().back().style, MsgStyle::OkStop);
  EXPECT_EQ(doc->LastRefresh(), 0);
  // A last refresh of 0 lies far more than 30 seconds back, so the time alone would say due; the
  // answer is false because there is no connection to refresh over.
  EXPECT_FALSE(doc->IsRefreshDue());
  EXPECT_FALSE(window.enabled[viewid::kList]);
  // The host name survives: the next Connect asks for nothing.
  EXPECT_EQ(doc->HostName(), daemon->Address());
}

// A server that stops answering in the middle of the first load: the load's
// failure path ends the connection and names the host, within the deadline.
TEST_F(DocumentFlow, StalledServerEndsInTheFailurePath) {
  const LinkWaits kept = DefaultLinkWaits();
  // DefaultLinkWaits gives a reference to settings that outlast this test. The limit must be
  // lowered before NewDocument, which connects and loads, and 300 ms keeps the wait short.
  DefaultLinkWaits().limit = std::chrono::milliseconds(300);
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Expect(kind::kLogin).Send(ScriptedPeer::Packet(code::kLoggedIn));
  // The peer sends only the beginning of a listing and nothing after it, so the client is left
  // waiting until the limit runs out.
  peer.Expect(kind::kListChain).Send({code::kEntry, 0, 0, 4});
  peer.Start();
  fakes.host.answers = {address};
  fakes.identity.user = "admin";
  NewDocument();
  // Restored before the first check: a failed ASSERT returns from the test at once and would leave
  // the short limit to the tests after it.
  DefaultLinkWaits() = kept;
  EXPECT_FALSE(doc->IsConnected());
  EXPECT_EQ(doc->GetTitle(), "Unconnected");
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back().text, FormatMessage(msg::kServerClosed, address));
  EXPECT_EQ(doc->HostName(), address);
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}

// Cancelling the login ends a connection that was already open, so it brings the message of a
// closed server; cancelling the host dialog, where no connection exists yet, stays silent.
TEST_F(DocumentFlow, CancelledIdentificationDropsTheConnection) {
  StartDaemon();
  fakes.identity.cancel = true;
  NewDocument();
  EXPECT_FALSE(doc->IsConnected());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{ServerClosed()});
}

TEST_F(DocumentFlow, RefreshIsDueAfterTheIntervalOnTheTestsClock) {
  // Made before the document so that the time of the first load is taken from it too; from there
  // the test moves time by hand.
  FakeClock clock;
  StartDaemon();
  NewDocument();
  const int64_t loaded = clock.now;
  EXPECT_EQ(doc->LastRefresh(), loaded);
  // The comparison is strict: with an interval of 30, a refresh 30 seconds old is not yet due and
  // one of 31 is.
  clock.now = loaded + 30;
  EXPECT_FALSE(doc->IsRefreshDue());
  clock.now = loaded + 31;
  EXPECT_TRUE(doc->IsRefreshDue());
  // IsRefreshDue changes state: a true answer also sets LastRefresh to now, so asking again at the
  // same moment gives false. A caller that ignores a true answer therefore loses that turn.
  EXPECT_EQ(doc->LastRefresh(), loaded + 31);
  EXPECT_FALSE(doc->IsRefreshDue());

  // Preferences of 10 seconds count from the next due test.
  fakes.options.oks = {{false, "10"}};
  doc->OnPreferences();
  EXPECT_EQ(doc->RefreshInterval(), 10);
  // The last due answer was at loaded + 31, so this makes it loaded + 42, which is 11 seconds
  // later and more than the 10 set.
  clock.now += 11;
  EXPECT_TRUE(doc->IsRefreshDue());
  // A second document keeps its own 30 seconds.
  CCorvaneDoc other(&table);
  ASSERT_TRUE(other.OnNewDocument());
  EXPECT_EQ(other.RefreshInterval(), 30);
  other.OnCloseDocument();
}

// Rows count from 0 and rule numbers from 1: row 255 is rule 256, which does not fit in one byte,
// while row 254 is rule 255, which just does. The first must be refused with nothing deleted, the
// second carried out.
TEST_F(DocumentFlow, RulePastPosition255IsNeverDeletedByATruncatedNumber) {
  StartDaemon();
  NewDocument();
  // An int counter: a uint8_t would wrap from 255 to 0 and never reach 256. The octet makes all
  // 256 rules different.
  for (int i = 0; i < 256; ++i) {
    uint8_t image[RuleEntry::kWireSize];
    WebRule(static_cast<uint8_t>(i)).ToWire(image);
    ASSERT_TRUE(doc->GetLink()->Transact(
        MakeRequest(kind::kAddRule, chain::kForward, 0, image, sizeof image)));
  }
  doc->Refresh();
  ASSERT_EQ(window.list.rows.size(), 256u);
  SelectRow(255);
  view->OnDeleteRule();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to DELETE rule number 256"});
  EXPECT_TRUE(doc->IsConnected());
  doc->Refresh();
  EXPECT_EQ(window.list.rows.size(), 256u);
  EXPECT_EQ(window.list.rows[0], FormatRuleLine(WebRule(0), false));  // rule 1 (256 & 0xFF = 0) kept
  // Position 254 (rule 255) still goes.
  SelectRow(254);
  view->OnDeleteRule();
  EXPECT_TRUE(doc->IsConnected());
  EXPECT_EQ(window.list.rows.size(), 255u);
}

TEST_F(DocumentFlow, ClosingAConnectedDocumentEndsPolitely) {
  StartDaemon();
  NewDocument();
  CloseDocument();
  EXPECT_TRUE(messages.Texts().empty());
}

// A gateway that undid a change (its token came back over no new
// connection): the message box says so, the connection goes on, and the view
// shows at once what the gateway holds.
TEST_F(DocumentFlow, AChangeTheGatewayUndidIsToldAndTheChainListedAgain) {
  using namespace capability;
  const auto marked = [](uint8_t c, uint16_t value) {
    return ScriptedPeer::Packet(c, 0, value, 0, {}, kMarkReserved);
  };
  // Every chain empty with an accept policy, streamed as our daemon streams.
  const auto listing = [&](ScriptedPeer& p) {
    // Entry and end are sent together after the one request. The lock-step peer in the test below
    // waits for an acknowledgement between the two.
    p.Expect(kind::kListChain).Send(marked(code::kEntry, action::kAccept)).Send(marked(code::kDone, 0));
  };
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  // The greeting decides what the client sends next: with kFeatureConfirmToken it asks for
  // kConfirmByToken right after the login, so the script needs that step.
  peer.Send(ScriptedPeer::Packet(code::kWelcome, kFeatureAnswerMarker | kFeatureConfirmToken,
                                 kMarkValue, 0, {}, kMarkReserved));
  peer.Expect(kind::kLogin).Send(ScriptedPeer::Packet(code::kLoggedIn));
  peer.Expect(kConfirmByToken).Send(ScriptedPeer::Packet(code::kDone, 0, 5));
  // Three listings for the first load, one for the shown forward chain and one for ShowChain: 3 +
  // 1 + 1 = 5. A change in how often the view lists a chain has to change this number.
  for (int i = 0; i < 5; ++i) listing(peer);  // the first load, the view, the input chain
  // The change, its token, and (no new connection being served) its verdict.
  peer.Expect(kind::kSetPolicy)
      .Send(ScriptedPeer::Packet(code::kDone, 0, 0, 1, ScriptedPeer::Bytes(kTokenSize, 7)));
  // The 5 counts tenths of a second and comes out as 0.5 s in the message.
  peer.Expect(kPresentToken).Send(ScriptedPeer::Packet(code::kDone, kVerdictReverted, 5));
  listing(peer);  // listed again at once
  peer.Start();
  fakes.host.answers = {address};
  fakes.identity.user = "admin";
  NewDocument();
  ASSERT_TRUE(doc->IsConnected());
  ShowChain("input");
  Choose(window.policy, "block");
  messages.Answer(MsgButton::Yes);
  view->OnPolicyChange();
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back().text,
            address + ": the gateway undid the change after 0.5 s: it cut this computer off from "
                      "the gateway; the firewall is as it was before");
  EXPECT_TRUE(doc->IsConnected());
  EXPECT_EQ(doc->GetMasqData()->GetPolicy(chain::kInput), action::kAccept);
  EXPECT_EQ(window.policy.GetSelectedText(), "accept");
  // The script has no step for kEnd, so the link is dropped without the goodbye that closing a
  // connected document would send.
  doc->GetLink()->Drop();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}

namespace {
// Our daemon reports another table's base chain: the new connection names it
// once, and the document loads as ever. (A scripted peer stands in for a
// kernel gateway with such a table; tests/kernel checks the real report.)
TEST_F(DocumentFlow, AnotherTableThatFiltersTooIsNamedOncePerConnection) {
  const std::string address = LoopbackAddress();
  ScriptedPeer peer(address);
  uint8_t greeting[packet::kMinimum];
  // Here the greeting announces kFeatureStatus and no tokens, so after the login the client asks
  // for the status and not for kConfirmByToken.
  capability::EncodeMarkedGreeting(greeting, capability::kFeatureAnswerMarker |
                                                 capability::kFeatureStatus);
  peer.Send(ScriptedPeer::Bytes(greeting, greeting + sizeof greeting))
      .Expect(kind::kLogin)
      .Send(ScriptedPeer::Packet(code::kLoggedIn))
      .Expect(capability::kStatus);
  const GatewayStatus reported{"kernel", true, 10, "policies",
                               {{"inet", "filter", "forward", "forward", 0, "drop"}}};
  for (const std::string& line : EncodeStatusLines(reported))
    peer.Send(ScriptedPeer::Packet(code::kEntry, 0, 0, 1, ScriptedPeer::Bytes(line.begin(), line.end())));
  peer.Send(ScriptedPeer::Packet(code::kDone));
  // Every chain, then the one shown, all empty, answered lock-step.
  for (int listing = 0; listing < 4; ++listing)
    peer.Expect(kind::kListChain)
        .Send(ScriptedPeer::Packet(code::kEntry, 0, action::kAccept))
        .Expect(kind::kAckEmpty)
        .Send(ScriptedPeer::Packet(code::kDone));
  peer.Expect(kind::kEnd).Send(ScriptedPeer::Packet(code::kDone));
  peer.Start();
  fakes.host.answers = {address};
  fakes.identity.user = "admin";
  NewDocument();
  EXPECT_TRUE(doc->IsConnected());
  // One message although four listings followed: the report is tied to the connection, not to the
  // loading of a chain.
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{FormatMessage(
                msg::kOtherFilters, address,
                "table inet filter, chain forward (hook forward, priority 0, policy drop)")});
  // Closing comes before Finish because the script's last step waits for the kEnd that closing a
  // connected document sends. The messages were checked earlier, so they cover the connection and
  // the load only.
  CloseDocument();
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}
}  // namespace
