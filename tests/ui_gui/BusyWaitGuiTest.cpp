// The desktop during a long wait: a busy cursor and a Cancel window after
// about a second; no other window closes while the link waits, and Cancel
// ends the wait in the step's failure path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/ResolverCache.h"
#include "app/ScopedHook.h"
#include "app/gui/BusyWait.h"
#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "link/LinkTestSupport.h"
#include "support/FakeHostDocument.h"
#include "support/HeldNames.h"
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

WaitProgress Progress(const void* owner, long long waitedMs, const std::string& host = "gw") {
  return {milliseconds(waitedMs), milliseconds(29000), host, owner};
}

// After a second a busy cursor and a Cancel window over the waiting
// document's window, which then takes no input and does not close; another
// document's window keeps working, and its own wait stacks on the first.
TEST(BusyWait, CursorAndCancelAfterASecondHoldOnlyTheWaitingDocument) {
  BusyWait busy;
  const int first = 0, second = 0;
  QWidget held, other;
  QLineEdit heldEdit(&held), otherEdit(&other);
  BusyWait::SetOwnerWindow(&first, &held);
  BusyWait::SetOwnerWindow(&second, &other);
  held.show();
  other.show();
  EXPECT_TRUE(busy.StillWaiting(Progress(&first, 300)));
  EXPECT_EQ(busy.CancelWindow(), nullptr);
  EXPECT_EQ(held.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(busy.StillWaiting(Progress(&first, 1100)));
  ASSERT_NE(busy.CancelWindow(), nullptr);
  QProgressDialog* outer = busy.CancelWindow();
  EXPECT_TRUE(outer->isVisible());
  EXPECT_EQ(outer->windowModality(), Qt::NonModal);
  EXPECT_EQ(outer->parentWidget(), &held);
  EXPECT_EQ(outer->labelText(), QStringLiteral("Waiting for gw to answer: 29 s left."));
  EXPECT_EQ(held.cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(other.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(held.close());
  EXPECT_TRUE(held.isVisible());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(&heldEdit, &key);
  EXPECT_EQ(heldEdit.text(), QString()) << "typing in the waiting document does nothing";
  QKeyEvent otherKey(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(&otherEdit, &otherKey);
  EXPECT_EQ(otherEdit.text(), QStringLiteral("x")) << "another document takes input";

  // The other document waits too, inside: its own window, then back.
  EXPECT_TRUE(busy.StillWaiting(Progress(&second, 1200, "gw2")));
  ASSERT_NE(busy.CancelWindow(), outer);
  EXPECT_EQ(busy.CancelWindow()->parentWidget(), &other);
  busy.WaitEnded(Progress(&second, 1300, "gw2"));
  EXPECT_EQ(busy.CancelWindow(), outer);
  EXPECT_EQ(other.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(other.close()) << "another document's window closes as ever";

  EXPECT_TRUE(busy.StillWaiting(Progress(&first, 1200)));
  PressCancel(busy);
  EXPECT_FALSE(busy.StillWaiting(Progress(&first, 1300)));
  busy.WaitEnded(Progress(&first, 1300));
  EXPECT_EQ(busy.CancelWindow(), nullptr);
  EXPECT_FALSE(busy.Busy());
  EXPECT_EQ(held.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(held.close());
  BusyWait::ForgetOwner(&first);
  BusyWait::ForgetOwner(&second);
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

// Cancelled while the host has not greeted yet: the same one message, and
// the connection is not made.
TEST(BusyWait, CancelWhileWaitingForTheGreetingSaysSo) {
  const std::string address = testing_support::LoopbackAddress();
  ScriptedPeer peer(address);  // accepts and says nothing
  peer.Start();
  BusyWait busy;
  FakeHostDocument doc;
  doc.hostName.clear();  // the document learns the host's name only once connected
  LinkWaits waits;
  waits.limit = milliseconds(60000);
  waits.observer = &busy;
  doc.link.SetWaits(waits);
  RecordingMessages messages;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (busy.CancelWindow()) PressCancel(busy);
  });
  press.start(50);
  EXPECT_FALSE(doc.link.Open(HostAt(address, "gw.example")));
  EXPECT_FALSE(doc.link.IsOpen());
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"You stopped waiting for gw.example; the connection is "
                                     "closed. Connect again when it answers."});
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{});
}
}  // namespace

// "Connect to" with a name the name server is slow to answer: the look-up
// runs off the windows' thread, so after a second the busy window says what
// it waits for over the document's window, which alone is held; Cancel
// gives up on the name, and the message says so.
TEST(BusyWait, SlowLookUpShowsTheBusyWindowAndCancelGivesUp) {
  HeldNames names;
  ResolverCache cache(names);
  ScopedHook<IResolver*> resolving(CurrentToolkit().resolver, &cache);
  BusyWait busy;
  ScopedHook<IWaitObserver*> waiting(CurrentToolkit().wait, &busy);
  FakeHostDocument doc;
  QWidget window;
  QLineEdit typed(&window);
  window.show();
  BusyWait::SetOwnerWindow(static_cast<IHostDocument*>(&doc), &window);
  CConnectDlg dlg(&doc);
  dlg.m_strHost = "slow.example";
  RecordingMessages messages;
  QTimer tick;
  int ticks = 0;
  QString shown;
  QWidget* over = nullptr;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;  // the windows' thread keeps running while the name is looked up
    if (!busy.CancelWindow() || !shown.isEmpty()) return;
    shown = busy.CancelWindow()->labelText();
    over = busy.CancelWindow()->parentWidget();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&typed, &key);
    PressCancel(busy);
  });
  tick.start(50);
  EXPECT_FALSE(dlg.Connect());
  tick.stop();
  EXPECT_NE(names.AskedOn(), std::this_thread::get_id());
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(shown, QStringLiteral("Looking up slow.example..."));
  EXPECT_EQ(over, &window);
  EXPECT_EQ(typed.text(), QString()) << "the waiting document takes no input";
  EXPECT_FALSE(busy.Busy());
  EXPECT_FALSE(doc.link.IsOpen());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                  "Unable to connect to host\nslow.example: the look-up was cancelled"});
  BusyWait::ForgetOwner(static_cast<IHostDocument*>(&doc));
  names.Open();  // it answers late, to nobody
  names.AwaitErrorAsked();
}
