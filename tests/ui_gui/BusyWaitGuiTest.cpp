// The desktop during a long wait: a busy cursor and a Cancel window after
// about a second; no other window closes while the link waits, and Cancel
// ends the wait in the step's failure path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/gui/BusyWait.h"
#include "link/CFirewallLink.h"
#include "link/LinkTestSupport.h"
#include "support/FakeHostDocument.h"
#include "support/RecordingMessages.h"
#include "support/Loopback.h"
#include "support/ScriptedPeer.h"

namespace {
using std::chrono::milliseconds;

void PressCancel(BusyWait& busy) {
  ASSERT_NE(busy.CancelWindow(), nullptr);
  QPushButton* cancel = busy.CancelWindow()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
}

TEST(BusyWait, CursorAndCancelAfterASecondAndNoOtherWindowCloses) {
  BusyWait busy;
  QWidget window;
  window.show();
  EXPECT_TRUE(busy.StillWaiting({milliseconds(300)}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(busy.CancelWindow(), nullptr);
  EXPECT_TRUE(busy.StillWaiting({milliseconds(1100)}));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ASSERT_NE(busy.CancelWindow(), nullptr);
  EXPECT_TRUE(busy.CancelWindow()->isVisible());
  EXPECT_EQ(busy.CancelWindow()->windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(busy.StillWaiting({milliseconds(1200)}));
  PressCancel(busy);
  EXPECT_FALSE(busy.StillWaiting({milliseconds(1300)}));
  busy.WaitEnded();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(busy.CancelWindow(), nullptr);
  EXPECT_TRUE(window.close());
}

// A listing from a server that stopped answering, cancelled long before its
// deadline: the listing fails as a timed-out one would, the connection is
// closed at once (a late answer can never be taken for the next one's), and
// the one message says so and names the host; the window said whom it
// waited for and how long it still would.
TEST(BusyWait, CancelEndsTheWaitInTheFailurePath) {
  const std::string address = testing_support::LoopbackAddress();
  ScriptedPeer peer(address);
  peer.Greet().Expect(kind::kListChain);
  peer.Start();
  BusyWait busy;
  FakeHostDocument doc;
  LinkWaits waits;
  waits.limit = milliseconds(60000);
  waits.observer = &busy;
  doc.link.SetWaits(waits);
  RecordingMessages messages;
  ASSERT_TRUE(doc.link.Open(HostAt(address)));
  QTimer press;
  QString shown;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (!busy.CancelWindow()) return;
    shown = busy.CancelWindow()->labelText();
    PressCancel(busy);
  });
  press.start(50);
  EXPECT_FALSE(doc.link.ListChain(1, *doc.masq.GetRuleList(1)));
  EXPECT_EQ(doc.link.LastFailure(), "the wait was cancelled");
  EXPECT_FALSE(busy.Busy());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(doc.link.IsOpen());
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Waiting for gateway to answer: 5"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" s left."))) << shown.toStdString();
  doc.link.Drop();
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"You stopped waiting for gateway; the connection is closed. "
                                     "Connect again when it answers."});
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}
}  // namespace
