// The whole application on the offscreen platform against a real corvaned:
// start-up, the main loop's refresh, and handing a path to the running
// instance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>

#include "UiFakes.h"
#include "link/LinkPrompts.h"
#include "support/RecordingMessages.h"
#include "app/Messages.h"
#include "desktop/gui/CCorvaneApp.h"
#include "desktop/gui/CMainFrame.h"
#include "desktop/gui/Commands.h"
#include "desktop/gui/InstanceChannel.h"
#include "controls/gui/TabStopListBox.h"
#include "link/CFirewallLink.h"
#include "model/CMasqData.h"
#include "proto/Vocabulary.h"
#include "support/DaemonRules.h"
#include "support/Loopback.h"
#include "support/ScriptedPeer.h"
#include "support/TestDaemon.h"
#include "app/DocumentTable.h"
#include "ui/CCorvaneDoc.h"
#include "ui/gui/DocumentWindow.h"

using testing_support::TestDaemon;

namespace {
// Where the application keeps its profile and its instance channel, per test.
class AppEnvironment {
 public:
  // Both variables must be set before an application or a channel is created, so tests declare
  // this object first. The channel name ends in the last part of the temporary directory's path,
  // which is unique, so tests running side by side do not reach each other's instance.
  AppEnvironment() {
    setenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit().constData(), 1);
    setenv("CORVANE_INSTANCE", ("corvane-test-" + m_dir.path().section('/', -1)).toLocal8Bit(), 1);
  }
  QString Path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
};

// Puts an accept rule for the single address 192.168.9.lastOctet into the forward chain without
// going through the application, whose list can therefore show it only after asking the daemon
// again. The counters let a test choose what the daemon will report.
bool AddRuleDirectly(TestDaemon& d, uint8_t lastOctet, uint32_t packets = 0, uint32_t bytes = 0) {
  RuleEntry e = RuleEntry::NewRule();
  e.dst = {192, 168, 9, lastOctet};
  e.dstMask = {255, 255, 255, 255};
  e.flags = action::kAccept;
  e.packetCount = packets;
  e.byteCount = bytes;
  return testing_support::AddRules(d, chain::kForward, {e});
}
}  // namespace

TEST(AppFlow, StartsConnectedAndRefreshesFromTheLoop) {
  AppEnvironment env;
  FakeClock clock;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  fakes.AnswerFor(daemon);

  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  DocumentWindow* window = frame.ActiveDocumentWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Document().IsLoggedIn());
  EXPECT_EQ(window->geometry(), QRect(QPoint(0, 0), window->FittingSize(QSize(800, 600))));
  EXPECT_EQ(frame.windowTitle(), QString::fromStdString("Corvane - " + daemon.Address()));
  auto* list = window->findChild<QListWidget*>("1019");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->count(), 0);

  ASSERT_TRUE(AddRuleDirectly(daemon, 1));
  app.RunOnePass(false);  // not due yet
  EXPECT_EQ(list->count(), 0);
  clock.now += 31;
  app.RunOnePass(false);  // the one slot is examined on every pass
  EXPECT_EQ(list->count(), 1);
  EXPECT_TRUE(messages.Texts().empty());

  // Left alone, the loop still comes round: a pass that waits for input
  // returns within a second without any, and the refresh comes due.
  ASSERT_TRUE(AddRuleDirectly(daemon, 2));
  bool nudged = false;
  QTimer::singleShot(20000, [&] { nudged = true; });  // only should the tick be missing
  for (int i = 0; i < 3; ++i) app.RunOnePass(true);  // nothing due: the later ones wait
  EXPECT_FALSE(nudged);
  EXPECT_EQ(list->count(), 1);
  clock.now += 31;
  app.RunOnePass(true);
  EXPECT_FALSE(nudged);
  EXPECT_EQ(list->count(), 2);
  EXPECT_TRUE(messages.Texts().empty());

  frame.close();
  EXPECT_FALSE(app.RunOnePass(false));
}

TEST(AppFlow, SecondStartHandsItsPathToTheRunningInstance) {
  AppEnvironment env;
  InstanceChannel running;
  QStringList received;
  ASSERT_TRUE(running.Listen([&](const QString& p) { received << p; }));
  InstanceChannel second;
  ASSERT_TRUE(second.HandToRunning(QStringLiteral("/tmp/some file.cvn")));
  // The path is delivered through this thread's event loop, so the loop has to be turned until the
  // callback has run. The limit of 200 turns makes a lost message fail the comparison below
  // instead of hanging the test.
  for (int i = 0; i < 200 && received.isEmpty(); ++i)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(received, QStringList{QStringLiteral("/tmp/some file.cvn")});
}

TEST(AppFlow, NoRunningInstanceTakesNothing) {
  // The fresh channel name means that nobody is listening, even when another copy of the program
  // runs on the same desktop.
  AppEnvironment env;
  InstanceChannel second;
  EXPECT_FALSE(second.HandToRunning(QStringLiteral("/tmp/x.cvn")));
}

TEST(AppFlow, EachPassExaminesTheNextSlot) {
  AppEnvironment env;
  FakeClock clock;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;  // every "Connect to" is cancelled: three unconnected documents
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  app.OnFileNew();
  app.OnFileNew();
  ASSERT_EQ(app.m_documents.GetDocumentCount(), 3);
  std::vector<CCorvaneDoc*> docs;
  for (uint16_t i = 0; i < 3; ++i) docs.push_back(app.m_documents.GetDocumentAt(i));
  // Make each one due; an examined document refreshes, which fails unconnected
  // and so ends its refreshing: its time goes back to 0.
  for (CCorvaneDoc* d : docs) d->SetLastRefresh(clock.now - 100);
  auto examined = [&] {
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
      if (docs[static_cast<size_t>(i)]->LastRefresh() == 0) seen.push_back(i);
    return seen;
  };
  app.RunOnePass(false);
  EXPECT_EQ(examined(), std::vector<int>{1});  // the first pass looks at slot 1
  app.RunOnePass(false);
  EXPECT_EQ(examined(), (std::vector<int>{1, 2}));
  app.RunOnePass(false);
  EXPECT_EQ(examined(), (std::vector<int>{0, 1, 2}));
  app.MainFrame()->close();
}

TEST(AppFlow, CommandLineFileOpensWithoutANewDocument) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};  // 63122 answered Cancel: "Connect to" asks, and is cancelled
  UiFakes fakes;
  const QString path = env.Path() + QStringLiteral("/saved.cvn");
  {
    CCorvaneDoc d;
    ASSERT_TRUE(d.OnNewDocument());
    ASSERT_TRUE(d.OnSaveDocument(path.toStdString()));
    d.OnCloseDocument();
  }
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({path}));
  const QList<DocumentWindow*> windows = app.MainFrame()->DocumentWindows();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("saved.cvn"));
  EXPECT_NE(windows[0]->geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(windows[0]->size(), windows[0]->FittingSize());  // its whole form, as the workspace allows
  EXPECT_EQ(fakes.host.shownWith, std::vector<std::string>{""});
  app.MainFrame()->close();
}

// Each failed connect names the host as typed and why, and the next Connect
// opens "Connect to" with that text, so a mistyped host can be corrected.
TEST(AppFlow, FailedConnectNamesTheHostAndTheReasonAndAsksAgain) {
  AppEnvironment env;
  QDir().mkpath(env.Path() + QStringLiteral("/corvane"));
  {
    QFile ini(env.Path() + QStringLiteral("/corvane/corvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Connection]\nTimeout=0.4\n");
  }
  RecordingMessages messages{RecordingMessages::Cautious{}};
  FakeResolver names;  // knows no name: nothing goes to a name server
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  fakes.AnswerFor(daemon);
  const std::string refusing = testing_support::LoopbackAddress();
  const std::string silent = testing_support::LoopbackAddress();
  ScriptedPeer peer(silent);  // takes the connection, never greets
  peer.Start();
  struct Case {
    std::string typed;
    std::string message;
  } cases[] = {
      {refusing, "Unable to connect to host\n" + refusing + ": Connection refused"},
      {"gw.example", "Unable to connect to host\ngw.example: the name does not resolve"},
      {silent + ":9500", "Unable to connect to host\n" + silent + ":9500: no answer within 400 ms"},
  };
  fakes.host.answers.clear();
  for (const Case& c : cases) fakes.host.answers.push_back(c.typed);
  fakes.host.answers.push_back(daemon.Address());

  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  DocumentWindow* w = frame.ActiveDocumentWindow();
  ASSERT_NE(w, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].typed);
    ASSERT_EQ(messages.Texts().size(), i + 1);
    EXPECT_EQ(messages.Texts()[i], cases[i].message);
    EXPECT_FALSE(w->Document().IsLoggedIn());
    frame.Action(cmd::kConnect)->trigger();
    EXPECT_EQ(fakes.host.shownWith.back(), cases[i].typed);
  }
  EXPECT_EQ(fakes.host.shownWith.size(), std::size(cases) + 1);
  EXPECT_TRUE(w->Document().IsLoggedIn());
  EXPECT_EQ(messages.Texts().size(), std::size(cases));
  frame.close();
  DefaultLinkWaits() = LinkWaits{};  // the settings' limit, for the next tests
}

TEST(AppFlow, CommandLineFileThatCannotOpenLeavesNoDocument) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({env.Path() + QStringLiteral("/none.cvn")}));
  EXPECT_TRUE(app.MainFrame()->DocumentWindows().isEmpty());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Failed to open document."});
  app.MainFrame()->close();
}

TEST(AppFlow, CancelledFileOpenStillPlacesTheActiveWindow) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;  // "Connect to" cancelled: one unconnected document
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  DocumentWindow* window = app.MainFrame()->ActiveDocumentWindow();
  ASSERT_NE(window, nullptr);
  window->setGeometry(40, 30, 500, 400);
  // Cancel the open dialog as soon as it is up.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&poll] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      poll.stop();
      dialog->reject();
    }
  });
  poll.start(0);
  app.OnFileOpen();
  EXPECT_FALSE(poll.isActive());
  EXPECT_EQ(app.MainFrame()->DocumentWindows().size(), 1);
  EXPECT_EQ(window->geometry(), QRect(QPoint(0, 0), window->FittingSize(QSize(800, 600))));
  app.MainFrame()->close();
}

TEST(AppFlow, WheelOverAnUnfocusedPolicyChooserChangesNothing) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  fakes.AnswerFor(daemon);
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  DocumentWindow* window = app.MainFrame()->ActiveDocumentWindow();
  ASSERT_NE(window, nullptr);
  auto* policy = window->findChild<QComboBox*>("1003");
  ASSERT_NE(policy, nullptr);
  ASSERT_TRUE(policy->isEnabled());
  ASSERT_EQ(policy->currentText(), QStringLiteral("accept"));
  ASSERT_FALSE(policy->hasFocus());

  const QPointF at(policy->width() / 2.0, policy->height() / 2.0);
  QWheelEvent wheel(at, policy->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(policy, &wheel);
  EXPECT_EQ(policy->currentText(), QStringLiteral("accept"));
  window->Document().Refresh();
  EXPECT_EQ(window->Document().GetMasqData()->GetPolicy(chain::kForward), action::kAccept);
  EXPECT_TRUE(messages.Texts().empty());
  app.MainFrame()->close();
}

namespace {
// The main window at a size of the test's choice, laid out for it.
void ResizeFrame(CMainFrame& frame, QSize size) {
  // Not maximised, or the platform brings it back to the screen's size.
  frame.showNormal();
  frame.resize(size);
  QCoreApplication::sendPostedEvents();
}

// The whole form shows in the window: its scroll area needs no scrolling.
void ExpectWholeFormShown(DocumentWindow& w) {
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  auto* scroll = qobject_cast<QScrollArea*>(w.widget());
  ASSERT_NE(scroll, nullptr);
  // A layout still pending would leave old sizes in the comparisons below.
  QCoreApplication::sendPostedEvents();
  EXPECT_GE(scroll->viewport()->width(), scroll->widget()->width()) << w.windowTitle().toStdString();
  EXPECT_GE(scroll->viewport()->height(), scroll->widget()->height()) << w.windowTitle().toStdString();
}
}  // namespace

TEST(WindowSizes, NewDocumentWindowFitsItsFormWithinTheWorkspace) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;  // "Connect to" cancelled
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  ResizeFrame(frame, QSize(2000, 1500));
  app.OnFileNew();
  DocumentWindow* w = frame.ActiveDocumentWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->pos(), QPoint(0, 0));
  EXPECT_EQ(w->size(), w->SizeForForm().expandedTo(QSize(800, 600)));
  ExpectWholeFormShown(*w);

  // A workspace smaller than the form bounds the window; the form scrolls.
  ResizeFrame(frame, QSize(500, 400));
  app.OnFileNew();
  w = frame.ActiveDocumentWindow();
  const QSize workspace = frame.MdiArea()->viewport()->size();
  EXPECT_LE(w->width(), workspace.width());
  EXPECT_LE(w->height(), workspace.height());
  frame.close();
}

// "Connect to" and "Identification" sit on the new window where it stays,
// not at the workspace's default place at the size of its whole form.
TEST(WindowSizes, NewWindowIsInItsPlaceWhileItsDialogsAreOpen) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  ResizeFrame(frame, QSize(900, 650));
  class WhereAsked : public IHostPrompt {
   public:
    explicit WhereAsked(CMainFrame& f) : m_frame(f) {}
    bool AskHost(std::string&) override {
      DocumentWindow* w = m_frame.ActiveDocumentWindow();
      seen = w ? w->geometry() : QRect();
      return false;
    }
    QRect seen;

   private:
    CMainFrame& m_frame;
  } prompt(frame);
  ScopedHook<IHostPrompt*> asking(CurrentLinkPrompts().host, &prompt);
  app.OnFileNew();
  DocumentWindow* w = frame.ActiveDocumentWindow();
  ASSERT_NE(w, nullptr);
  const QRect workspace(QPoint(0, 0), frame.MdiArea()->viewport()->size());
  EXPECT_EQ(prompt.seen, w->geometry());
  EXPECT_EQ(prompt.seen.topLeft(), QPoint(0, 0));
  EXPECT_TRUE(workspace.contains(prompt.seen));
  frame.close();
}

TEST(WindowSizes, CascadeKeepsEveryFormVisible) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  ResizeFrame(frame, QSize(2000, 1500));
  app.OnFileNew();
  app.OnFileNew();
  const QList<DocumentWindow*> windows = frame.DocumentWindows();
  ASSERT_EQ(windows.size(), 3);
  windows[1]->resize(200, 150);  // a window the user made small
  frame.Action(cmd::kWindowCascade)->trigger();
  const QRect workspace(QPoint(0, 0), frame.MdiArea()->viewport()->size());
  for (int i = 0; i < windows.size(); ++i) {
    DocumentWindow* w = windows[i];
    EXPECT_EQ(w->size(), w->SizeForForm()) << i;
    EXPECT_TRUE(workspace.contains(w->geometry())) << i;
    if (i > 0) {
      EXPECT_GT(w->pos().x(), windows[i - 1]->pos().x()) << i;
    }
    ExpectWholeFormShown(*w);
  }
  EXPECT_EQ(frame.ActiveDocumentWindow(), windows.last());
  frame.close();
}

// The active window stays active and ends on top of the others, so the keys
// go to the document the user sees.
TEST(WindowSizes, CascadeKeepsTheActiveWindowOnTop) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  ResizeFrame(frame, QSize(2000, 1500));
  app.OnFileNew();
  app.OnFileNew();
  const QList<DocumentWindow*> windows = frame.DocumentWindows();
  ASSERT_EQ(windows.size(), 3);
  frame.MdiArea()->setActiveSubWindow(windows[0]);
  frame.Action(cmd::kWindowCascade)->trigger();
  EXPECT_EQ(frame.ActiveDocumentWindow(), windows[0]);
  const QList<QMdiSubWindow*> stacking = frame.MdiArea()->subWindowList(QMdiArea::StackingOrder);
  EXPECT_EQ(stacking.last(), windows[0]) << "the active window is the topmost";
  frame.close();
}

// Tiled, every form is whole: side by side where they fit, else cascaded.
TEST(WindowSizes, TileShowsEveryFormWhole) {
  for (const QSize frameSize : {QSize(2600, 1500), QSize(1024, 768)}) {
    SCOPED_TRACE(frameSize.width());
    AppEnvironment env;
    RecordingMessages messages{RecordingMessages::Cautious{}};
    UiFakes fakes;
    CCorvaneApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    ResizeFrame(frame, frameSize);
    app.OnFileNew();
    const QList<DocumentWindow*> windows = frame.DocumentWindows();
    ASSERT_EQ(windows.size(), 2);
    DocumentWindow* active = frame.ActiveDocumentWindow();
    frame.Action(cmd::kWindowTile)->trigger();
    const QRect workspace(QPoint(0, 0), frame.MdiArea()->viewport()->size());
    for (DocumentWindow* w : windows) {
      EXPECT_TRUE(workspace.contains(w->geometry()));
      EXPECT_GE(w->width(), w->SizeForForm().width());
      EXPECT_GE(w->height(), w->SizeForForm().height());
      ExpectWholeFormShown(*w);
    }
    const bool sideBySide = !windows[0]->geometry().intersects(windows[1]->geometry());
    EXPECT_EQ(sideBySide, 2 * windows[0]->SizeForForm().width() <= workspace.width() ||
                              2 * windows[0]->SizeForForm().height() <= workspace.height());
    EXPECT_EQ(frame.ActiveDocumentWindow(), active);
    frame.close();
  }
}

// The form and its counters fit a small screen's workspace, narrowed, with
// every column inside the list; where the template fits it is kept as it is.
TEST(WindowSizes, FormAndCountersFitTheWorkspace) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  ASSERT_TRUE(AddRuleDirectly(daemon, 1, 4000000000u, 4000000000u));
  CCorvaneApp app;
  fakes.AnswerFor(daemon);
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.MainFrame();
  DocumentWindow* w = frame.ActiveDocumentWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Document().IsLoggedIn());
  auto* list = w->findChild<TabStopListBox*>("1019");
  ASSERT_NE(list, nullptr);
  // As it starts, on the platform's screen (800 x 600 offscreen).
  ExpectWholeFormShown(*w);
  struct Case {
    QSize frame;
    bool counters;
    bool asTemplate;  // the template's layout and tab stops, unchanged
  } cases[] = {
      {{800, 600}, false, false}, {{800, 600}, true, false}, {{1024, 768}, false, true},
      {{1024, 768}, true, false}, {{2000, 1500}, true, true}, {{2000, 1500}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.width()) + (c.counters ? " with counters" : ""));
    ResizeFrame(frame, c.frame);
    app.OnViewCounters(c.counters);
    frame.Action(cmd::kWindowCascade)->trigger();
    ExpectWholeFormShown(*w);
    const QRect workspace(QPoint(0, 0), frame.MdiArea()->viewport()->size());
    EXPECT_TRUE(workspace.contains(w->geometry()));
    EXPECT_EQ(list->UnitScale() == 1.0, c.asTemplate) << list->UnitScale();
    // Every column, the counters' too, is drawn inside the list.
    list->grab();
    const std::vector<PaintedField> fields = list->PaintedFields(0);
    ASSERT_EQ(fields.size(), c.counters ? 10u : 8u);
    EXPECT_LE(fields.back().rect.right(), list->viewport()->width());
    if (c.counters) {
      EXPECT_FALSE(TabColumns::AnyCut({fields[8], fields[9]}));
    }
    // The buttons keep their names whole.
    for (const char* id : {"1046", "1018", "1047", "1005"}) {
      auto* b = w->findChild<QPushButton*>(id);
      ASSERT_NE(b, nullptr);
      EXPECT_LE(b->iconSize().width() + b->fontMetrics().horizontalAdvance(b->text().remove('&')),
                b->width())
          << id;
      EXPECT_LE(b->geometry().right(), w->widget()->width()) << id;
    }
  }
  app.OnViewCounters(false);
  frame.close();
  EXPECT_TRUE(messages.Texts().empty());
}

TEST(DuplicateDocuments, OpeningAnOpenFileActivatesItAndSendsNothing) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  fakes.AnswerFor(daemon);
  fakes.host.answers.clear();  // the file names the host: no "Connect to"
  const QString path = env.Path() + QStringLiteral("/gw.cvn");
  {
    CCorvaneDoc d;
    ASSERT_TRUE(d.OnNewDocument());
    d.SetHostName(daemon.Address());
    ASSERT_TRUE(d.OnSaveDocument(path.toStdString()));
    d.OnCloseDocument();
  }
  CCorvaneApp app;
  messages.Answer(MsgButton::No);  // 63122: load from the host
  ASSERT_TRUE(app.InitInstance({path}));
  CMainFrame& frame = *app.MainFrame();
  DocumentWindow* opened = frame.ActiveDocumentWindow();
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(opened->Document().IsLoggedIn());
  app.OnFileNew();  // another window in front
  ASSERT_NE(frame.ActiveDocumentWindow(), opened);
  messages.Clear();
  const int identityAsked = fakes.identity.asked;

  // Opened again by name, as a second start or a drop hands it over, and
  // by another spelling of the same path: the one window comes forward.
  const QString other = env.Path() + QStringLiteral("/./gw.cvn");
  for (const QString& again : {path, other}) {
    messages.Answer(MsgButton::Yes);  // would push, were the question asked
    EXPECT_EQ(app.OpenDocumentFile(again), opened);
    EXPECT_EQ(frame.ActiveDocumentWindow(), opened);
  }
  EXPECT_EQ(frame.DocumentWindows().size(), 2);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_EQ(fakes.identity.asked, identityAsked);
  EXPECT_TRUE(opened->Document().IsLoggedIn());
  frame.close();
}

TEST(Counters, ColumnsComeAndGoWithTheMenuItemAndShowTheDaemonsCounters) {
  AppEnvironment env;
  FakeClock clock;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  ASSERT_TRUE(AddRuleDirectly(daemon, 1, 12345, 3000000));
  fakes.AnswerFor(daemon);
  const QString plainHeading = QString::fromStdString(LoadString(msg::kRuleHeading));
  {
    CCorvaneApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    ResizeFrame(frame, QSize(2000, 1500));
    DocumentWindow* window = frame.ActiveDocumentWindow();
    ASSERT_NE(window, nullptr);
    auto* list = window->findChild<QListWidget*>("1019");
    auto* heading = window->findChild<QPlainTextEdit*>("1022");
    ASSERT_TRUE(list && heading);
    QAction* counters = frame.Action(cmd::kViewCounters);
    ASSERT_NE(counters, nullptr);
    EXPECT_FALSE(counters->isChecked());  // off by default: today's view
    ASSERT_EQ(list->count(), 1);
    const QString plainLine = list->item(0)->text();
    EXPECT_EQ(plainLine.count('\t'), 7);
    EXPECT_EQ(heading->toPlainText(), plainHeading);
    const QSize plainForm = window->SizeForForm();

    counters->trigger();
    EXPECT_TRUE(counters->isChecked());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), plainLine + QStringLiteral("\t12k\t3.0M"));
    EXPECT_EQ(heading->toPlainText(), plainHeading + QStringLiteral("\tPackets\tBytes"));
    EXPECT_GT(window->SizeForForm().width(), plainForm.width());
    ExpectWholeFormShown(*window);
    // The numbers stand at the right edge of their own columns.
    auto* rules = static_cast<TabStopListBox*>(list);
    rules->grab();
    const std::vector<PaintedField> fields = rules->PaintedFields(0);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_TRUE(fields[8].rightAligned && fields[9].rightAligned);
    EXPECT_FALSE(TabColumns::AnyCut({fields[8], fields[9]}));
    // The periodic refresh brings the daemon's counters of a new rule too.
    ASSERT_TRUE(AddRuleDirectly(daemon, 2, 42, 123456));
    clock.now += 31;
    app.RunOnePass(false);
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(1)->text().endsWith(QStringLiteral("\t42\t123k")));

    counters->trigger();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), plainLine);
    EXPECT_EQ(heading->toPlainText(), plainHeading);
    EXPECT_EQ(window->SizeForForm(), plainForm);
    counters->trigger();  // on again, and remembered
    frame.close();
  }
  fakes.AnswerFor(daemon);
  CCorvaneApp again;
  ASSERT_TRUE(again.InitInstance({}));
  EXPECT_TRUE(again.MainFrame()->Action(cmd::kViewCounters)->isChecked());
  auto* list = again.MainFrame()->ActiveDocumentWindow()->findChild<QListWidget*>("1019");
  ASSERT_EQ(list->count(), 2);
  EXPECT_TRUE(list->item(0)->text().endsWith(QStringLiteral("\t12k\t3.0M")));
  again.OnViewCounters(false);  // the program's one setting goes back for the next tests
  again.MainFrame()->close();
  EXPECT_TRUE(messages.Texts().empty());
}

TEST(SaveAs, OffersTheHostNameWithCvn) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;
  TestDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Log();
  fakes.AnswerFor(daemon);
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  QString offered;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      poll.stop();
      offered = dialog->selectedFiles().value(0);
      dialog->reject();
    }
  });
  poll.start(0);
  app.MainFrame()->Action(cmd::kFileSaveAs)->trigger();
  EXPECT_EQ(QFileInfo(offered).fileName(), QString::fromStdString(daemon.Address() + ".cvn"));
  app.MainFrame()->close();
}

TEST(Help, F1OpensTheManualInTheBrowserAndSaysSoWhenItCannot) {
  AppEnvironment env;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  UiFakes fakes;  // "Connect to" cancelled
  CCorvaneApp app;
  ASSERT_TRUE(app.InitInstance({}));
  QList<QUrl> opened;
  app.m_openUrl = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  QAction* f1 = app.MainFrame()->findChild<QAction*>(QStringLiteral("accel-F1"));
  ASSERT_NE(f1, nullptr);
  f1->trigger();
  ASSERT_EQ(opened.size(), 1);
  const QString file = opened[0].toLocalFile();
  EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();  // the build finds the source's manual
  EXPECT_EQ(file, CCorvaneApp::HelpFilePath());
  EXPECT_TRUE(file.endsWith(QStringLiteral("/manual/index.html"))) << file.toStdString();
  EXPECT_TRUE(messages.Texts().empty());

  // No browser to show it: Corvane's own help window shows the same file,
  // and F1 again brings back that one window.
  app.m_openUrl = [](const QUrl&) { return false; };
  f1->trigger();
  EXPECT_TRUE(messages.Texts().empty());
  ASSERT_NE(app.m_helpWindow, nullptr);
  EXPECT_TRUE(app.m_helpWindow->isVisible());
  EXPECT_EQ(app.m_helpWindow->source().toLocalFile(), file);
  EXPECT_TRUE(app.m_helpWindow->toPlainText().contains(QStringLiteral("Corvane")));
  QTextBrowser* first = app.m_helpWindow;
  f1->trigger();
  EXPECT_EQ(app.m_helpWindow, first);
  app.m_helpWindow->close();
  app.MainFrame()->close();
}
