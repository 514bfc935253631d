// Connection > "History..." and "Compare with Gateway..." against a real
// corvaned, through their Qt windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "NewDocumentWindow.h"
#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "app/gui/ModalHook.h"
#include "controls/gui/TabStopListBox.h"
#include "desktop/gui/CMainFrame.h"
#include "link/CFirewallLink.h"
#include "model/CMasqData.h"
#include "proto/Packet.h"
#include "proto/Vocabulary.h"
#include "support/RecordingMessages.h"
#include "support/TestDaemon.h"
#include "ui/CCorvaneDoc.h"
#include "ui/UiPrompts.h"
#include "ui/gui/DocumentWindow.h"
#include "ui/gui/HistoryForm.h"

namespace {
using testing_support::TestDaemon;

// Controls carry their numeric id as object name, so the id in decimal finds them. The result is
// null when no descendant of type T has that name.
template <class T>
T* ById(QWidget& w, int id) {
  return w.findChild<T*>(QString::number(id));
}

std::vector<std::string> Rows(TabStopListBox& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.count(); ++i) rows.push_back(list.item(i)->text().toStdString());
  return rows;
}

// Members are destroyed in reverse order: the frame goes before the table, the installed hooks
// before the forms they point to, and the daemon last of all.
class HistoryGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    // The daemon must be up before the fakes answer for it, and the answers must be in place
    // before the window opens, because its first update logs in through them.
    fakes.AnswerFor(daemon);
    window = OpenNewDocumentWindow(frame, table);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Doc().IsLoggedIn());
    frame.UpdateCommandUI();
  }
  void TearDown() override {
    // The hooks capture locals of the test body by reference, and those are gone by now.
    SetModalHook({});
    if (window) window->close();
    // No event loop runs here, so pending deletions are carried out by hand while the frame and
    // table still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CCorvaneDoc& Doc() { return window->Document(); }
  // Goes over the document's own link instead of through a window. Each change accepted here
  // becomes a revision of its own in the gateway's history.
  bool SetPolicy(uint16_t chain, uint16_t policy) {
    return Doc().GetLink()->Transact(MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(chain), policy));
  }

  TestDaemon daemon;
  UiFakes fakes;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  HistoryForm history;
  CompareForm compare;
  ScopedHook<IHistoryForm*> historyInstalled{CurrentUiForms().history, &history};
  ScopedHook<ICompareForm*> compareInstalled{CurrentUiForms().compare, &compare};
  DocumentTable table;
  CMainFrame frame;
  DocumentWindow* window = nullptr;
};
}  // namespace

TEST_F(HistoryGui, ListsRevisionsShowsWhatEachChangedAndRevertsAfterAsking) {
  ASSERT_TRUE(SetPolicy(chain::kForward, action::kBlock));
  ASSERT_TRUE(SetPolicy(chain::kInput, action::kReject));
  ASSERT_TRUE(frame.Action(cmd::kHistory)->isEnabled());
  // The answer is set before the dialog opens, because the question comes up in the middle of the
  // hook, during the click on the revert button.
  messages.Answer(MsgButton::Yes);
  bool shown = false;
  SetModalHook([&](QDialog& d) {
    shown = true;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("History"));
    auto* revisions = ById<TabStopListBox>(d, 1101);
    auto* changes = ById<TabStopListBox>(d, 1102);
    ASSERT_TRUE(revisions && changes);
    const auto rows = Rows(*revisions);
    ASSERT_EQ(rows.size(), 3u);
    // A search from the end limited to position 0 is a prefix test: the newest revision, 3, stands
    // in the top row.
    EXPECT_EQ(rows[0].rfind("3\t", 0), 0u);
    EXPECT_NE(rows[0].find("\tadmin\t127."), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("\tinput: policy accept → reject"), std::string::npos) << rows[0];
    EXPECT_EQ(Rows(*changes), std::vector<std::string>{"~ input policy: accept → reject"});
    // Selecting by program is silent, so the signal a user's click would cause is emitted by hand
    // to refresh the changes.
    revisions->SetCurSel(1);
    emit revisions->SelChange();
    EXPECT_EQ(Rows(*changes), std::vector<std::string>{"~ forward policy: accept → block"});
    // Back to the firewall at start: the question shows what changes.
    revisions->SetCurSel(2);
    ById<QPushButton>(d, 1103)->click();
    // Reverting removes nothing: it adds revision 4 on top of the three, and the open window lists
    // it at once.
    EXPECT_EQ(Rows(*revisions).size(), 4u);
    EXPECT_NE(Rows(*revisions)[0].find("\trevert to revision 1: "), std::string::npos);
    ById<QPushButton>(d, 1)->click();
  });
  frame.Action(cmd::kHistory)->trigger();
  EXPECT_TRUE(shown);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_NE(messages.Texts()[0].find("to revision 1 of "), std::string::npos) << messages.Texts()[0];
  // The differences read from the present state to the chosen one, so both changes made since
  // revision 1 appear reversed.
  EXPECT_NE(messages.Texts()[0].find("\n~ forward policy: block → accept\n~ input policy: reject → accept"),
            std::string::npos)
      << messages.Texts()[0];
  EXPECT_EQ(Doc().GetMasqData()->GetPolicy(chain::kInput), action::kAccept);
}

TEST_F(HistoryGui, ComparesTheSavedDocumentWithTheGateway) {
  EXPECT_FALSE(Doc().IsCommandEnabled(cmd::kCompare));  // nothing saved yet
  const std::string path = daemon.Dir() + "/saved.cvn";
  ASSERT_TRUE(Doc().OnSaveDocument(path));
  Doc().SetPathName(path);
  // Made after saving, so the file still holds accept while the gateway has block: exactly one
  // difference.
  ASSERT_TRUE(SetPolicy(chain::kOutput, action::kBlock));
  ASSERT_TRUE(Doc().IsCommandEnabled(cmd::kCompare));
  bool shown = false;
  SetModalHook([&](QDialog& d) {
    shown = true;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Compare with Gateway"));
    // The comparison reads from the gateway to the file, hence block first.
    EXPECT_EQ(Rows(*ById<TabStopListBox>(d, 1102)),
              std::vector<std::string>{"~ output policy: block → accept"});
    EXPECT_TRUE(ById<QLabel>(d, 1104)->text().endsWith(QStringLiteral("saved.cvn")));
    ById<QPushButton>(d, 1)->click();
  });
  Doc().OnCompare();
  EXPECT_TRUE(shown);
}
