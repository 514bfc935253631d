// The main frame's menus, toolbar, status bar and prompts, and the About box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "NewDocumentWindow.h"
#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "support/RecordingMessages.h"
#include "desktop/gui/CAboutDlg.h"
#include "desktop/gui/CMainFrame.h"
#include "desktop/gui/Commands.h"
#include "ui/CCorvaneDoc.h"
#include "ui/gui/DocumentWindow.h"

namespace {
// The texts are raw, so the ampersands that mark the access keys are part of what is compared.
QStringList MenuTitles(QMainWindow& w) {
  QStringList titles;
  for (QAction* a : w.menuBar()->actions()) titles << a->text();
  return titles;
}

// Separators become "-", and a shortcut written after a tab in the item's text stays in it. A
// title that no menu has gives an empty list.
QStringList MenuItems(QMainWindow& w, const QString& title) {
  QStringList items;
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == title)
      for (QAction* item : a->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
  return items;
}
}  // namespace

// The frame changes its menus with the presence of a document: three without one, six with one,
// and three again after the last window has gone.
TEST(MainFrame, MenusWithoutAndWithADocument) {
  UiFakes fakes;
  // A single answer without a host cancels the connection question, so this test needs no daemon.
  fakes.host.answers = {std::nullopt};
  DocumentTable table;
  CMainFrame frame;
  EXPECT_EQ(MenuTitles(frame), (QStringList{"&File", "&View", "&Help"}));
  EXPECT_EQ(MenuItems(frame, "&File"), (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "-", "E&xit"}));
  EXPECT_EQ(MenuItems(frame, "&Help"), (QStringList{"&Using Help", "-", "&About corvane..."}));
  EXPECT_EQ(MenuItems(frame, "&View"), (QStringList{"&Toolbar", "&Status Bar", "&Counters"}));
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Corvane"));

  auto* window = OpenNewDocumentWindow(frame, table);  // "Connect to" cancelled
  // Cancelling the connection does not fail the opening: null comes back only when the document
  // itself could not be made.
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(MenuTitles(frame),
            (QStringList{"&File", "Connection", "Options", "&View", "&Window", "&Help"}));
  EXPECT_EQ(MenuItems(frame, "Connection"),
            (QStringList{"&Connect", "D&isconnect", "-", "&Add Rule", "&Delete Rule",
                         "C&hange Rule", "&Masquerading", "&Test a packet...", "-",
                         "Hi&story...", "Com&pare with Gateway...", "-", "Script it!"}));
  // With a document open, the File menu gains Close, Save and Save As between Open and Exit.
  EXPECT_EQ(MenuItems(frame, "&File"),
            (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "&Close", "&Save\tCtrl+S",
                         "Save &As...", "-", "E&xit"}));
  EXPECT_EQ(MenuItems(frame, "Options"), (QStringList{"&Identity", "&Preferences"}));
  EXPECT_EQ(MenuItems(frame, "&Window"), (QStringList{"&Cascade", "&Tile", "&Arrange Icons"}));
  EXPECT_EQ(MenuItems(frame, "&View"), (QStringList{"&Toolbar", "&Status Bar", "&Counters"}));
  // Counters can be checked and starts off, even with a document open.
  EXPECT_FALSE(frame.Action(cmd::kViewCounters)->isChecked());
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Corvane - Unconnected"));
  // Unconnected: Connect, Identity and Preferences only.
  frame.UpdateCommandUI();
  EXPECT_TRUE(frame.Action(cmd::kConnect)->isEnabled());
  EXPECT_TRUE(frame.Action(cmd::kIdentity)->isEnabled());
  EXPECT_TRUE(frame.Action(cmd::kPreferences)->isEnabled());
  // These need a connection, and some a selected rule or a saved file as well, so an unconnected
  // document leaves them all disabled.
  for (int id : {cmd::kDisconnect, cmd::kAddRule, cmd::kDeleteRule, cmd::kChangeRule,
                 cmd::kMasquerading, cmd::kTestPacket, cmd::kHistory, cmd::kCompare,
                 cmd::kScript})
    EXPECT_FALSE(frame.Action(id)->isEnabled()) << id;

  window->close();
  // Closing leaves the deletion to a posted event. It is handled here so that the window is gone
  // before the menus are read again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame.UpdateCommandUI();
  EXPECT_EQ(MenuTitles(frame), (QStringList{"&File", "&View", "&Help"}));
}

// Each title is counted on its own and the order is kept. The first use stays plain and later ones
// get their number: the third "Unconnected" becomes "Unconnected:3", while the second "gw" becomes
// "gw:2".
TEST(MainFrame, WindowMenuTellsWindowsOfOneTitleApart) {
  EXPECT_EQ(DistinctTitles({"Unconnected", "Unconnected", "gw", "Unconnected", "gw"}),
            (QStringList{"Unconnected", "Unconnected:2", "gw", "Unconnected:3", "gw:2"}));
  EXPECT_EQ(DistinctTitles({}), QStringList{});
}

TEST(MainFrame, ToolbarPositionsTooltipsAndPrompts) {
  CMainFrame frame;
  QToolBar* bar = frame.ToolBar();
  QStringList layout;
  // Each action's object name is its command id in decimal, and "0" stands for a separator here,
  // so one list checks both order and grouping.
  for (QAction* a : bar->actions()) layout << (a->isSeparator() ? "0" : a->objectName());
  EXPECT_EQ(layout, (QStringList{"57600", "57601", "57603", "0", "133", "32783", "32786", "0",
                                 "134", "32773", "0", "57664"}));
  EXPECT_EQ(bar->objectName(), QStringLiteral("59392"));
  // Tooltips only where the command string carries one.
  EXPECT_EQ(frame.Action(cmd::kFileNew)->toolTip(), QStringLiteral("New"));
  EXPECT_EQ(frame.Action(cmd::kAppAbout)->toolTip(), QStringLiteral("About"));
  QWidget* connect = bar->widgetForAction(frame.Action(cmd::kConnect));
  // Qt falls back to an action's text when it has no tooltip of its own, so the frame has to
  // filter the event to keep Connect without one.
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), connect->mapToGlobal(QPoint(2, 2)));
  // The call goes through QObject, where eventFilter is public, and still reaches the frame's
  // override. A true result means the event stops there and never reaches the button.
  EXPECT_TRUE(static_cast<QObject&>(frame).eventFilter(connect, &tip));  // swallowed: no tooltip
  // Pointing at a command shows its prompt; then the idle text comes back.
  EXPECT_EQ(frame.MessagePaneText(), QStringLiteral("For Help, press F1"));
  // The status tip event is sent to the toolbar and passes up through its parents to the frame,
  // which shows the prompt in its message pane.
  frame.Action(cmd::kConnect)->showStatusText(bar);
  EXPECT_EQ(frame.MessagePaneText(), QStringLiteral("Connects to a remote Linux Firewall"));
  frame.Action(cmd::kFileNew)->showStatusText(bar);
  EXPECT_EQ(frame.MessagePaneText(), QStringLiteral("Create a new document"));
  // Qt sends an empty status tip when the pointer leaves an action. The frame answers it with the
  // idle text instead of a blank pane.
  QStatusTipEvent none{QString()};
  QCoreApplication::sendEvent(&frame, &none);
  EXPECT_EQ(frame.MessagePaneText(), QStringLiteral("For Help, press F1"));
  // The four panes.
  for (const char* id : {"0", "59137", "59138", "59139"})
    EXPECT_NE(frame.statusBar()->findChild<QLabel*>(QString::fromLatin1(id)), nullptr) << id;
  EXPECT_EQ(frame.statusBar()->findChild<QLabel*>("59139")->text(), QStringLiteral("SCRL"));
}

// Only presence is checked, so additional shortcuts do not fail the test. The keys belong to
// actions added to the frame itself.
TEST(MainFrame, AcceleratorsAreInPlace) {
  CMainFrame frame;
  QStringList keys;
  // shortcut() gives just an action's first key, so a second key for the same job, such as
  // Alt+Backspace beside Ctrl+Z, is found only if it has an action of its own or comes first.
  // toString() uses Qt's portable names, which do not vary with the platform.
  for (QAction* a : frame.actions())
    if (!a->shortcut().isEmpty()) keys << a->shortcut().toString();
  for (const char* k : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+P", "Ctrl+Z", "Alt+Backspace",
                        "Ctrl+X", "Shift+Del", "Ctrl+C", "Ctrl+Ins", "Ctrl+V", "Shift+Ins", "F6",
                        "Shift+F6", "F1", "Shift+F1"})
    EXPECT_TRUE(keys.contains(QString::fromLatin1(k))) << k;
}

// The second round opens a fresh box and expects the icon again, which shows that the revealed
// picture is not remembered from one opening to the next.
TEST(AboutBox, DoubleClickRevealsThePictureUntilItCloses) {
  for (int opening = 0; opening < 2; ++opening) {
    CAboutDlg about;
    about.show();
    QWidget* icon = about.findChild<QWidget*>("1068");
    QWidget* picture = about.findChild<QWidget*>("1067");
    ASSERT_TRUE(icon && picture);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(picture->isVisible());
    // The point is measured from the lower right corner, so it follows the dialog's size. The
    // double click goes to the dialog itself, not to a child.
    QTest::mouseDClick(&about, Qt::LeftButton, {}, QPoint(about.width() - 10, about.height() - 5));
    EXPECT_FALSE(icon->isVisible());
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Corvane"));
    about.close();
  }
}

TEST(MainFrame, DroppedFilesAreOpenedEachAsADocument) {
  CMainFrame frame;
  EXPECT_TRUE(frame.acceptDrops());
  QStringList opened;
  // The handler only records paths, so the test sees both when each file is opened and in which
  // order.
  frame.m_onDropFile = [&](const QString& p) { opened << p; };
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.cvn"), QUrl::fromLocalFile("/tmp/b.cvn")});
  frame.OpenDropped(data);
  // OpenDropped has returned but nothing is open yet: it only queues the work, and the handler
  // runs once events are processed.
  EXPECT_TRUE(opened.isEmpty());
  QCoreApplication::processEvents();  // opened from the loop, after the drop
  EXPECT_EQ(opened, (QStringList{"/tmp/a.cvn", "/tmp/b.cvn"}));
}

TEST(RuleViewButtons, NamesInTheFormsFontBesideTheirSymbol) {
  UiFakes fakes;
  fakes.host.answers = {std::nullopt};  // "Connect to" cancelled
  DocumentTable table;
  CMainFrame frame;
  auto* window = OpenNewDocumentWindow(frame, table);
  ASSERT_NE(window, nullptr);
  // The form's font is the yardstick: each button must match its size and family.
  QWidget* form = window->findChild<QWidget*>("102");
  ASSERT_NE(form, nullptr);
  const std::pair<const char*, const char*> buttons[] = {
      {"1046", "&Add Rule"}, {"1018", "&Change Rule"}, {"1047", "&Delete Rule"},
      {"1005", "&Masquerading"}};
  for (const auto& [id, name] : buttons) {
    auto* b = window->findChild<QPushButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->text(), QString::fromLatin1(name));
    EXPECT_EQ(b->font().pointSizeF(), form->font().pointSizeF()) << id;
    EXPECT_EQ(b->font().family(), form->font().family()) << id;
    EXPECT_FALSE(b->icon().isNull()) << id;
    // Symbol and name fit on the face.
    const int needed = b->iconSize().width() + b->fontMetrics().horizontalAdvance(b->text().remove('&'));
    EXPECT_LE(needed, b->width()) << id;
    // The access key is the letter after the ampersand: name[1] of "&Add Rule" is A, giving Alt+A.
    // Names in the table must therefore begin with the ampersand.
    EXPECT_EQ(b->shortcut(), QKeySequence(QStringLiteral("Alt+") + QChar(name[1]))) << id;
  }
  window->close();
}

// An indicator shows its lock by being enabled or disabled, while its text stays the same. With no
// lock reader all three begin disabled, and states passed in by hand then set each one separately.
TEST(MainFrame, LockIndicatorsAreOffWhereThePlatformCannotTellAndFollowTheStates) {
  CMainFrame frame;
  auto indicator = [&](int id) { return frame.findChild<QLabel*>(QString::number(id)); };
  EXPECT_EQ(frame.Locks(), nullptr);  // offscreen has no keyboard lights
  for (int id : {statusid::kCaps, statusid::kNum, statusid::kScroll}) {
    ASSERT_NE(indicator(id), nullptr) << id;
    EXPECT_FALSE(indicator(id)->isEnabled()) << id;
  }
  // The fields are caps, num and scroll in that order, so Num Lock alone stays off.
  frame.ShowLockStates(LockStates{true, false, true});
  EXPECT_TRUE(indicator(statusid::kCaps)->isEnabled());
  EXPECT_FALSE(indicator(statusid::kNum)->isEnabled());
  EXPECT_TRUE(indicator(statusid::kScroll)->isEnabled());
  EXPECT_EQ(indicator(statusid::kCaps)->text(), QStringLiteral("CAP"));
}
