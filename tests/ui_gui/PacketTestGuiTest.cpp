// The rule view against a real corvaned: shadowed rules drawn grey with a
// tooltip, and "Test a packet..." from the Connection menu through its Qt
// window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "NewDocumentWindow.h"
#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "support/RecordingMessages.h"
#include "app/gui/ModalHook.h"
#include "controls/gui/TabStopListBox.h"
#include "desktop/gui/CMainFrame.h"
#include "model/CMasqData.h"
#include "model/DocumentFile.h"
#include "tests/model/RuleTestRules.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CTestPacketDlg.h"
#include "ui/UiPrompts.h"
#include "ui/gui/DocumentWindow.h"
#include "ui/gui/PacketTestForm.h"

namespace {
using ruletest::R;
using testing_support::TestDaemon;

// forward (policy block): 10/8 accepted, a host under it blocked (never takes
// effect), tcp 22 to 192.0.2.0/24 rejected.
std::string Firewall() {
  CMasqData data;
  auto add = [&](RuleEntry e) {
    data.GetRuleList(chain::kForward)->AddEntry(std::make_unique<RuleEntry>(e));
  };
  add(R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.0.0.0"));
  add(R(protocol::kAll, action::kBlock).Src("10.1.2.3", "255.255.255.255"));
  add(R(protocol::kTcp, action::kReject).Dst("192.0.2.0", "255.255.255.0").DstPorts({22}));
  data.SetPolicy(chain::kForward, action::kBlock);
  // The daemon takes its starting state as the bytes of a document file, so the document writer
  // produces them.
  const std::vector<uint8_t> bytes = WriteDocumentBytes("state", data);
  return std::string(bytes.begin(), bytes.end());
}

template <class T>
T* ById(QWidget& w, int id) {
  return w.findChild<T*>(QString::number(id));
}

// Everything is kept as text, as a user types it, so that a case can hold an invalid address, a
// port out of range or an empty port.
struct Typed {
  const char* protocol;
  const char* src;
  const char* srcPort;
  const char* dst;
  const char* dstPort;
};
// The protocol goes in first because it decides whether the source port can be edited. setText
// fills a disabled field as well, so ICMP needs no special path.
void Type(QDialog& d, const Typed& t) {
  ById<QComboBox>(d, CTestPacketDlg::kIdProtocol)->setCurrentText(QString::fromLatin1(t.protocol));
  ById<QLineEdit>(d, CTestPacketDlg::kIdSrcAddress)->setText(QString::fromLatin1(t.src));
  ById<QLineEdit>(d, CTestPacketDlg::kIdSrcPort)->setText(QString::fromLatin1(t.srcPort));
  ById<QLineEdit>(d, CTestPacketDlg::kIdDstAddress)->setText(QString::fromLatin1(t.dst));
  ById<QLineEdit>(d, CTestPacketDlg::kIdDstPort)->setText(QString::fromLatin1(t.dstPort));
}

// Each case its own daemon address: ctest runs them side by side.
class PacketTestGui : public ::testing::Test {
 protected:
  // Called by each test under ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in a helper leaves
  // only the helper and the test would go on with null pointers. The state has to be set before
  // the daemon starts.
  void Open() {
    daemon = std::make_unique<TestDaemon>();
    daemon->Options().stateBytes = Firewall();
    ASSERT_TRUE(daemon->Start()) << daemon->Log();
    fakes.AnswerFor(*daemon);
    window = OpenNewDocumentWindow(frame, table);
    ASSERT_NE(window, nullptr);
    list = window->findChild<TabStopListBox*>(QStringLiteral("1019"));
    ASSERT_NE(list, nullptr);
    // One row for each rule from Firewall(), in the same order, so row n shows rule n + 1.
    ASSERT_EQ(list->count(), 3);
    frame.UpdateCommandUI();
  }
  void TearDown() override {
    // The last hook refers to locals of the finished test body, so it is removed before closing
    // the window can open a dialog.
    SetModalHook({});
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Declared first and so destroyed last: the daemon outlives the frame and the document connected
  // to it.
  std::unique_ptr<TestDaemon> daemon;
  UiFakes fakes;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  PacketTestForm form;
  ScopedHook<IPacketTestForm*> installed{CurrentUiForms().packetTest, &form};
  DocumentTable table;
  CMainFrame frame;
  DocumentWindow* window = nullptr;
  TabStopListBox* list = nullptr;
};

TEST_F(PacketTestGui, ShadowedRuleIsGreyWithItsCoverAsTooltip) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int row : {0, 2}) {
    // A row without a colour of its own has no valid foreground data, so it is drawn in the list's
    // normal colour.
    EXPECT_FALSE(list->item(row)->data(Qt::ForegroundRole).isValid()) << row;
  }
  EXPECT_TRUE(list->item(1)->data(Qt::ForegroundRole).isValid());
  // Only the beginning is compared, as the tooltip may go on after this sentence.
  EXPECT_TRUE(list->RowTip(1).startsWith(
      QStringLiteral("Never takes effect: rule 1 (accept) takes all its packets first")))
      << list->RowTip(1).toStdString();
}

TEST_F(PacketTestGui, OkSelectsTheRuleMetOrSaysThePolicyApplies) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(frame.Action(cmd::kTestPacket)->isEnabled());
  struct Case {
    Typed typed;
    int row;  // -1: none
    std::string message;
  } cases[] = {
      {{"TCP", "10.1.2.3", "40000", "192.0.2.9", "22"}, 0, "Rule 1 matches this packet: accept"},
      {{"TCP", "8.8.8.8", "1", "192.0.2.9", "22"}, 2, "Rule 3 matches this packet: reject"},
      {{"UDP", "8.8.8.8", "1", "192.0.2.9", "22"}, -1,
       "No rule matches this packet: the policy applies: block"},
      {{"ICMP", "8.8.8.8", "", "10.0.0.1", ""}, -1,
       "No rule matches this packet: the policy applies: block"},
  };
  for (const Case& c : cases) {
    // Each case is judged by its own message alone.
    messages.Clear();
    SetModalHook([&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Test a packet"));
      Type(d, c.typed);
      // ICMP has no ports, so the field must be disabled for it.
      const bool ports = std::string(c.typed.protocol) != "ICMP";
      EXPECT_EQ(ById<QLineEdit>(d, CTestPacketDlg::kIdSrcPort)->isEnabled(), ports);
      ById<QPushButton>(d, 1)->click();
    });
    frame.Action(cmd::kTestPacket)->trigger();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message}) << c.message;
    // The third case follows one that selected row 2, so -1 also proves that an old selection is
    // cleared when no rule matches.
    EXPECT_EQ(list->GetCurSel(), c.row) << c.message;
  }
}

// A refused OK reports the problem, keeps the window open and puts the focus on the field at
// fault. The whole exchange happens in one opening, inside one hook.
TEST_F(PacketTestGui, OkStaysOpenUntilThePacketIsCompleteAndKeepsItsTexts) {
  ASSERT_NO_FATAL_FAILURE(Open());
  int rounds = 0;
  SetModalHook([&](QDialog& d) {
    Type(d, {"UDP", "not an address", "53", "192.0.2.9", "53"});
    ById<QPushButton>(d, 1)->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), ById<QLineEdit>(d, CTestPacketDlg::kIdSrcAddress));
    // The address is now good, so checking gets as far as the destination port, where 99999 is
    // above 65535.
    Type(d, {"UDP", "10.9.9.9", "53", "192.0.2.9", "99999"});
    ById<QPushButton>(d, 1)->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), ById<QLineEdit>(d, CTestPacketDlg::kIdDstPort));
    // Set only after both refusals, so the test can tell that the hook got that far.
    rounds = 1;
    ById<QLineEdit>(d, CTestPacketDlg::kIdDstPort)->setText(QStringLiteral("53"));
    ById<QPushButton>(d, 1)->click();
  });
  frame.Action(cmd::kTestPacket)->trigger();
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{
                                  "not an address does not resolve",
                                  "Please enter a port number from 0 to 65535.",
                                  "Rule 1 matches this packet: accept"}));

  // The next opening shows what was typed; Cancel changes nothing.
  list->SetCurSel(2);
  messages.Clear();
  // The same form object serves both openings and keeps the texts last accepted.
  SetModalHook([&](QDialog& d) {
    EXPECT_EQ(ById<QComboBox>(d, CTestPacketDlg::kIdProtocol)->currentText(), QStringLiteral("UDP"));
    EXPECT_EQ(ById<QLineEdit>(d, CTestPacketDlg::kIdSrcAddress)->text(), QStringLiteral("10.9.9.9"));
    EXPECT_EQ(ById<QLineEdit>(d, CTestPacketDlg::kIdDstPort)->text(), QStringLiteral("53"));
    ById<QPushButton>(d, 2)->click();
  });
  frame.Action(cmd::kTestPacket)->trigger();
  EXPECT_TRUE(messages.Texts().empty());
  // OK had selected row 0, and row 2 was then set by hand, so finding row 2 here shows that Cancel
  // left the selection alone.
  EXPECT_EQ(list->GetCurSel(), 2);
}
}  // namespace
