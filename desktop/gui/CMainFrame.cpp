/*
 * Sends the window's commands to whoever carries them out. Menu items, toolbar buttons and
 * shortcuts all end in OnCommand, which gives an id to the active document, deals with the bars
 * and the window layout itself, or passes the id to m_onAppCommand. Menus and toolbar share the
 * actions held in m_actions, so those must be made before either is built, and a state set by
 * UpdateCommandUI shows in both. Activation in the MDI area moves m_active along and refreshes
 * title and commands.
 */
#include "desktop/gui/CMainFrame.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/Messages.h"
#include "app/gui/Pictures.h"
#include "desktop/gui/Commands.h"
#include "ui/CWruleView.h"
#include "ui/gui/DocumentWindow.h"

namespace {
// The commands that the active document carries.
bool IsDocumentCommand(int id) {
  // An id listed here also needs a case in OnCommand's inner switch; without one the command would
  // be taken as the document's and then do nothing.
  switch (id) {
    case cmd::kConnect:
    case cmd::kDisconnect:
    case cmd::kAddRule:
    case cmd::kDeleteRule:
    case cmd::kChangeRule:
    case cmd::kMasquerading:
    case cmd::kTestPacket:
    case cmd::kHistory:
    case cmd::kCompare:
    case cmd::kScript:
    case cmd::kIdentity:
    case cmd::kPreferences:
      return true;
    default:
      return false;
  }
}
}  // namespace

// The actions come first because the builders below look them up with m_actions[id], which would
// yield a null pointer for an id not yet made.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_mdi(new QMdiArea(this)) {
  setObjectName(QStringLiteral("128"));
  setWindowIcon(QIcon(LoadPicture(QStringLiteral(":/res/icon128.png"))));
  setCentralWidget(m_mdi);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);

  // The text after the tab is only displayed beside the item. The key itself is bound in
  // BuildAccelerators; a second binding here would make it ambiguous, and Qt then triggers neither
  // action.
  MakeAction(cmd::kFileNew, QStringLiteral("&New\tCtrl+N"));
  MakeAction(cmd::kFileOpen, QStringLiteral("&Open...\tCtrl+O"));
  MakeAction(cmd::kFileClose, QStringLiteral("&Close"));
  MakeAction(cmd::kFileSave, QStringLiteral("&Save\tCtrl+S"));
  MakeAction(cmd::kFileSaveAs, QStringLiteral("Save &As..."));
  MakeAction(cmd::kAppExit, QStringLiteral("E&xit"));
  MakeAction(cmd::kConnect, QStringLiteral("&Connect"));
  MakeAction(cmd::kDisconnect, QStringLiteral("D&isconnect"));
  MakeAction(cmd::kAddRule, QStringLiteral("&Add Rule"));
  MakeAction(cmd::kDeleteRule, QStringLiteral("&Delete Rule"));
  MakeAction(cmd::kChangeRule, QStringLiteral("C&hange Rule"));
  MakeAction(cmd::kMasquerading, QStringLiteral("&Masquerading"));
  MakeAction(cmd::kTestPacket, QStringLiteral("&Test a packet..."));
  MakeAction(cmd::kHistory, QStringLiteral("Hi&story..."));
  MakeAction(cmd::kCompare, QStringLiteral("Com&pare with Gateway..."));
  MakeAction(cmd::kScript, QStringLiteral("Script it!"));
  MakeAction(cmd::kIdentity, QStringLiteral("&Identity"));
  MakeAction(cmd::kPreferences, QStringLiteral("&Preferences"));
  MakeAction(cmd::kViewToolbar, QStringLiteral("&Toolbar"))->setCheckable(true);
  MakeAction(cmd::kViewStatusBar, QStringLiteral("&Status Bar"))->setCheckable(true);
  MakeAction(cmd::kViewCounters, QStringLiteral("&Counters"))->setCheckable(true);
  MakeAction(cmd::kWindowCascade, QStringLiteral("&Cascade"));
  MakeAction(cmd::kWindowTile, QStringLiteral("&Tile"));
  MakeAction(cmd::kWindowArrange, QStringLiteral("&Arrange Icons"));
  MakeAction(cmd::kHelpUsing, QStringLiteral("&Using Help"));
  MakeAction(cmd::kAppAbout, QStringLiteral("&About corvane..."));

  BuildToolBar();
  BuildStatusBar();
  BuildAccelerators();
  BuildMenus(false);
  // setChecked does not emit triggered, so these ticks match the visible bars without running
  // OnCommand.
  m_actions[cmd::kViewToolbar]->setChecked(true);
  m_actions[cmd::kViewStatusBar]->setChecked(true);

  connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);
  UpdateTitle();
  UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
  // Windows still open go with the frame's children: their signals must not
  // reach a frame that is half gone.
  for (DocumentWindow* w : DocumentWindows()) w->disconnect(this);
  // The callback given to the lock watcher writes to labels owned by this frame, so the watcher
  // goes before them.
  m_locks.reset();
}

// Registers the action under its id and ties it to OnCommand. The status tip set here comes back
// as a StatusTip event when the item is pointed at, and event() puts it in the message pane.
QAction* CMainFrame::MakeAction(int id, const QString& text) {
  auto* a = new QAction(text, this);
  a->setObjectName(QString::number(id));
  a->setStatusTip(QString::fromStdString(CommandPrompt(id)));
  connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  m_actions[id] = a;
  return a;
}

QAction* CMainFrame::Action(int id) const {
  // Uses find because an entry added with a null action would be dereferenced by the loop in
  // UpdateCommandUI.
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::BuildMenus(bool documentOpen) {
  const int menuId = documentOpen ? 129 : 128;
  // UpdateCommandUI calls this on each refresh, so the menus are rebuilt only when the first
  // document opens or the last one goes. m_menuShown starts at 0, which makes the first call
  // build.
  if (m_menuShown == menuId) return;
  m_menuShown = menuId;
  QMenuBar* bar = menuBar();
  // The command actions belong to the frame, not to the bar, so they survive the clearing and
  // enter the new menus with their ticks and enabled states.
  bar->clear();
  bar->setObjectName(QString::number(menuId));
  auto add = [&](QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids) {
      // A 0 in these lists stands for a separator.
      if (id == 0)
        menu->addSeparator();
      else
        menu->addAction(m_actions[id]);
    }
  };
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  if (!documentOpen) {
    add(file, {cmd::kFileNew, cmd::kFileOpen, 0, cmd::kAppExit});
    add(bar->addMenu(QStringLiteral("&View")),
        {cmd::kViewToolbar, cmd::kViewStatusBar, cmd::kViewCounters});
    add(bar->addMenu(QStringLiteral("&Help")), {cmd::kHelpUsing, 0, cmd::kAppAbout});
    return;
  }
  add(file, {cmd::kFileNew, cmd::kFileOpen, cmd::kFileClose, cmd::kFileSave, cmd::kFileSaveAs, 0,
             cmd::kAppExit});
  add(bar->addMenu(QStringLiteral("Connection")),
      {cmd::kConnect, cmd::kDisconnect, 0, cmd::kAddRule, cmd::kDeleteRule, cmd::kChangeRule,
       cmd::kMasquerading, cmd::kTestPacket, 0, cmd::kHistory, cmd::kCompare, 0, cmd::kScript});
  add(bar->addMenu(QStringLiteral("Options")), {cmd::kIdentity, cmd::kPreferences});
  add(bar->addMenu(QStringLiteral("&View")),
      {cmd::kViewToolbar, cmd::kViewStatusBar, cmd::kViewCounters});
  QMenu* window = bar->addMenu(QStringLiteral("&Window"));
  add(window, {cmd::kWindowCascade, cmd::kWindowTile, cmd::kWindowArrange});
  // The toolkit lists the open document windows below.
  connect(window, &QMenu::aboutToShow, this, [this, window] {
    // The entries of the last opening, separator included, carry the docWindow property and are
    // removed first; otherwise the list would grow each time the menu opens. actions() returns a
    // copy, so removal does not upset the loop.
    for (QAction* a : window->actions())
      if (a->property("docWindow").isValid()) window->removeAction(a), a->deleteLater();
    const QList<DocumentWindow*> docs = DocumentWindows();
    if (!docs.isEmpty()) window->addSeparator()->setProperty("docWindow", true);
    int n = 1;
    QStringList titles;
    for (DocumentWindow* w : docs) titles << w->windowTitle();
    // The result keeps the order and length of the input, so titles[n - 1] below belongs to the
    // n-th window.
    titles = DistinctTitles(titles);
    for (DocumentWindow* w : docs) {
      // The title is filled in last, so a percent sign within it is not taken for a placeholder.
      // The tenth entry starts with "&10", so its underlined key is 1 again.
      QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n).arg(titles[n - 1]));
      ++n;
      a->setProperty("docWindow", true);
      a->setCheckable(true);
      a->setChecked(w == m_mdi->activeSubWindow());
      connect(a, &QAction::triggered, this, [this, w] { m_mdi->setActiveSubWindow(w); });
    }
  });
  add(bar->addMenu(QStringLiteral("&Help")), {cmd::kAppAbout});
}

QStringList DistinctTitles(const QStringList& titles) {
  // The second window of a title is "Unconnected:2", the third ":3".
  QStringList out;
  for (int i = 0; i < titles.size(); ++i) {
    // Counts equal titles before position i, always in the unchanged input. For A, B, A, A the
    // counts are 0, 0, 1, 2, which gives A, B, A:2, A:3.
    const int same = static_cast<int>(std::count(titles.begin(), titles.begin() + i, titles[i]));
    out << (same == 0 ? titles[i] : titles[i] + QStringLiteral(":%1").arg(same + 1));
  }
  return out;
}

void CMainFrame::BuildToolBar() {
  m_toolBar = addToolBar(QStringLiteral("Toolbar"));
  m_toolBar->setObjectName(QString::number(cmd::kViewToolbar));
  m_toolBar->setIconSize(QSize(16, 15));
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  m_toolBar->setMovable(true);
  m_toolBar->setFloatable(true);
  const QPixmap strip = LoadPicture(QStringLiteral(":/res/toolbar128.png"));
  // The order of the buttons must match the order of the pictures in the strip, since a picture is
  // found by position alone.
  const int positions[] = {cmd::kFileNew,  cmd::kFileOpen, cmd::kFileSave, 0,
                           cmd::kConnect,  cmd::kDisconnect, cmd::kScript, 0,
                           cmd::kIdentity, cmd::kPreferences, 0,          cmd::kAppAbout};
  int image = 0;
  for (int id : positions) {
    if (id == 0) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* a = m_actions[id];
    // The counter advances for buttons only, so separators use up no picture. New is picture 0 at
    // x = 0; Connect, the fourth button, is picture 3 at x = 48.
    a->setIcon(QIcon(strip.copy(16 * image++, 0, 16, 15)));
    // Given an empty text, Qt falls back on the action's own caption as tooltip, hence the event
    // filter for such buttons below.
    a->setToolTip(QString::fromStdString(CommandTooltip(id)));
    m_toolBar->addAction(a);
    // The button exists only once the action has been added to the toolbar.
    QWidget* button = m_toolBar->widgetForAction(a);
    button->setObjectName(QString::number(id));
    // Only the commands whose string carries a tooltip text show one.
    if (CommandTooltip(id).empty()) button->installEventFilter(this);
  }
  // The toolbar can also be hidden from Qt's own context menu, so the tick follows the visibility
  // and not just the command.
  connect(m_toolBar, &QToolBar::visibilityChanged, this, [this](bool visible) {
    m_actions[cmd::kViewToolbar]->setChecked(visible);
  });
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QString::number(cmd::kViewStatusBar));
  m_messagePane = new QLabel(QString::fromStdString(IdleMessage()));
  m_messagePane->setObjectName(QString::number(statusid::kMessage));
  bar->addWidget(m_messagePane, 1);
  const std::pair<int, const char*> indicators[] = {
      {statusid::kCaps, "CAP"}, {statusid::kNum, "NUM"}, {statusid::kScroll, "SCRL"}};
  for (const auto& [id, text] : indicators) {
    auto* label = new QLabel(QString::fromLatin1(text));
    label->setObjectName(QString::number(id));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    // All three get the same minimum width, so CAP and NUM take as much room as SCRL.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    label->setEnabled(false);  // off until the keyboard says otherwise
    bar->addPermanentWidget(label);
    m_indicators[id] = label;
  }
  // Comes last because ShowLockStates dereferences all three labels in m_indicators.
  m_locks = LockIndicators::ForThisDisplay([this](LockStates s) { ShowLockStates(s); });
}

// The shortcuts are actions of their own, since a command may have two keys, as Undo has. They are
// not in m_actions, so UpdateCommandUI does not disable them: Ctrl+S reaches m_onAppCommand even
// with no document open, and the handler must expect that.
void CMainFrame::BuildAccelerators() {
  struct Accel {
    const char* keys;
    int id;
  };
  const Accel table[] = {
      {"Ctrl+N", cmd::kFileNew},        {"Ctrl+O", cmd::kFileOpen},
      {"Ctrl+S", cmd::kFileSave},       {"Ctrl+P", cmd::kFilePrint},
      {"Ctrl+Z", cmd::kEditUndo},       {"Alt+Backspace", cmd::kEditUndo},
      {"Ctrl+X", cmd::kEditCut},        {"Shift+Del", cmd::kEditCut},
      {"Ctrl+C", cmd::kEditCopy},       {"Ctrl+Ins", cmd::kEditCopy},
      {"Ctrl+V", cmd::kEditPaste},      {"Shift+Ins", cmd::kEditPaste},
      {"F6", cmd::kNextPane},           {"Shift+F6", cmd::kPrevPane},
      {"F1", cmd::kHelp},               {"Shift+F1", cmd::kContextHelp},
  };
  for (const Accel& a : table) {
    auto* accel = new QAction(this);
    accel->setObjectName(QStringLiteral("accel-%1").arg(QString::fromLatin1(a.keys)));
    accel->setShortcut(QKeySequence(QString::fromLatin1(a.keys)));
    accel->setShortcutContext(Qt::WindowShortcut);
    const int id = a.id;
    connect(accel, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(accel);
  }
}

void CMainFrame::OnCommand(int id) {
  if (IsDocumentCommand(id)) {
    DocumentWindow* w = ActiveDocumentWindow();
    // Asked again here because the document's state may have changed since the actions were last
    // enabled or disabled.
    if (!w || !w->Document().IsCommandEnabled(id)) return;
    CCorvaneDoc& doc = w->Document();
    switch (id) {
      case cmd::kConnect: doc.OnConnect(); break;
      case cmd::kDisconnect: doc.Disconnect(); break;
      case cmd::kAddRule: doc.OnAddRule(); break;
      case cmd::kDeleteRule: doc.OnDeleteRule(); break;
      case cmd::kChangeRule: doc.OnChangeRule(); break;
      case cmd::kMasquerading: doc.OnMasquerading(); break;
      case cmd::kTestPacket: doc.OnTestPacket(); break;
      case cmd::kHistory: doc.OnHistory(); break;
      case cmd::kCompare: doc.OnCompare(); break;
      case cmd::kScript: doc.OnScript(); break;
      case cmd::kIdentity: doc.OnIdentity(); break;
      case cmd::kPreferences: doc.OnPreferences(); break;
      default: break;
    }
    // The command may have changed what the document allows next, for example after connecting.
    UpdateCommandUI();
    return;
  }
  switch (id) {
    case cmd::kViewToolbar:
      // A checkable action flips its tick before it emits triggered, so isChecked already gives
      // the wanted state.
      m_toolBar->setVisible(m_actions[id]->isChecked());
      return;
    case cmd::kViewStatusBar:
      statusBar()->setVisible(m_actions[id]->isChecked());
      return;
    case cmd::kWindowCascade:
      Cascade();
      return;
    case cmd::kWindowTile:
      Tile();
      return;
    case cmd::kWindowArrange:
      return;  // no minimised windows to line up: Qt keeps their icons in place
    case cmd::kFileClose:
      if (QMdiSubWindow* w = m_mdi->activeSubWindow()) w->close();
      return;
    // Ids without a case of their own go to the application: New, Open, Save and Exit, but also
    // Counters, the help keys and the editing shortcuts.
    default:
      if (m_onAppCommand) m_onAppCommand(id);
      UpdateCommandUI();
      return;
  }
}

void CMainFrame::Cascade() {
  // Each window one title bar down and right of the one before, at the size
  // that shows its whole form; back to the corner where the next would not fit.
  const QSize workspace = m_mdi->viewport()->size();
  QPoint at(0, 0);
  QMdiSubWindow* active = m_mdi->activeSubWindow();
  for (DocumentWindow* w : DocumentWindows()) {
    // Restored before measuring and placing, because the geometry set below is meant for the
    // normal state.
    if (w->isMinimized() || w->isMaximized()) w->showNormal();
    const QSize size = w->FittingSize();
    // The top margin is the height of the title bar; the minimum of 8 keeps the windows apart
    // where a style reports little or none.
    const int step = std::max(w->contentsMargins().top(), 8);
    // With a workspace of 800 x 600, windows of 500 x 400 and a step of 25, the ninth window sits
    // at (200, 200) and just fits; the tenth would end at y = 625 and returns to the corner. A
    // window larger than the workspace is placed at the corner too.
    if (at.x() + size.width() > workspace.width() || at.y() + size.height() > workspace.height())
      at = QPoint(0, 0);
    w->setGeometry(QRect(at, size));
    w->raise();
    at += QPoint(step, step);
  }
  // The active window stays active and on top, so the keys reach the window
  // the user sees.
  if (active) {
    active->raise();
    m_mdi->setActiveSubWindow(active);
  }
}

void CMainFrame::Tile() {
  // Side by side in the grid with the fewest rows where every form is
  // whole; where no grid holds them whole, cascaded.
  const QList<DocumentWindow*> windows = DocumentWindows();
  if (windows.isEmpty()) return;
  QSize largest;
  // Width and height grow separately, so the result may combine the width of one form with the
  // height of another.
  for (DocumentWindow* w : windows) largest = largest.expandedTo(w->SizeForForm());
  const QSize workspace = m_mdi->viewport()->size();
  const int n = static_cast<int>(windows.size());
  for (int rows = 1; rows <= n; ++rows) {
    // Rounds up so that every window gets a cell. Five windows with forms of 380 x 300 in 1200 x
    // 800: one row gives cells 240 wide, too narrow; two rows give three columns and cells of 400
    // x 400, which fit.
    const int columns = (n + rows - 1) / rows;
    const QSize cell(workspace.width() / columns, workspace.height() / rows);
    if (cell.width() < largest.width() || cell.height() < largest.height()) continue;
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    for (int i = 0; i < n; ++i) {
      DocumentWindow* w = windows[i];
      if (w->isMinimized() || w->isMaximized()) w->showNormal();
      // The grid is filled row by row: in three columns, window 4 goes to column 1, row 1.
      w->setGeometry(QRect(QPoint((i % columns) * cell.width(), (i / columns) * cell.height()),
                           cell));
    }
    if (active) m_mdi->setActiveSubWindow(active);
    return;
  }
  Cascade();
}

DocumentWindow* CMainFrame::ActiveDocumentWindow() const {
  // Null when no window is active, and also when the active one is not a DocumentWindow.
  return qobject_cast<DocumentWindow*>(m_mdi->activeSubWindow());
}

// Returns a separate list in Qt's default order, that of creation, so callers may delete windows
// while walking it and the Window menu's numbers do not depend on which window is active.
QList<DocumentWindow*> CMainFrame::DocumentWindows() const {
  QList<DocumentWindow*> list;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* d = qobject_cast<DocumentWindow*>(w)) list.push_back(d);
  return list;
}

void CMainFrame::AddDocumentWindow(DocumentWindow* window) {
  m_mdi->addSubWindow(window);
  connect(window, &DocumentWindow::TitleChanged, this, &CMainFrame::UpdateTitle);
  // OnSubWindowActivated calls into m_active when the next window takes over, so the pointer must
  // be dropped before this window is gone.
  connect(window, &DocumentWindow::Going, this, [this](DocumentWindow* w) {
    if (m_active == w) m_active = nullptr;
  });
  // When destroyed is emitted the DocumentWindow part no longer exists, so the window is not
  // counted any more; after the last one, UpdateCommandUI returns to menu 128.
  connect(window, &QObject::destroyed, this, [this] {
    UpdateCommandUI();
    UpdateTitle();
  });
  // Shown first, since the MDI area does not activate a hidden window.
  window->show();
  m_mdi->setActiveSubWindow(window);
  UpdateCommandUI();
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window) {
  auto* next = qobject_cast<DocumentWindow*>(window);
  if (next == m_active) return;
  // The old view is told before m_active changes, the new one after. View() is used only where the
  // document has a rule view.
  if (m_active && m_active->Document().RuleView()) m_active->View().OnActivateView(false);
  m_active = next;
  if (m_active && m_active->Document().RuleView()) m_active->View().OnActivateView(true);
  UpdateTitle();
  UpdateCommandUI();
}

void CMainFrame::UpdateTitle() {
  const QString app = QString::fromStdString(LoadString(msg::kAppName));
  DocumentWindow* w = ActiveDocumentWindow();
  setWindowTitle(w ? app + QStringLiteral(" - ") + w->windowTitle() : app);
}

void CMainFrame::UpdateCommandUI() {
  // The menu depends on whether any document window exists, the enabling below on the active one.
  // With windows open but none active, the full menu appears with its document commands greyed.
  BuildMenus(!DocumentWindows().isEmpty());
  DocumentWindow* w = ActiveDocumentWindow();
  // Ids matching neither branch, such as New or About, keep their state and so stay enabled.
  for (auto& [id, action] : m_actions) {
    if (IsDocumentCommand(id))
      action->setEnabled(w && w->Document().IsCommandEnabled(id));
    else if (id == cmd::kFileSave || id == cmd::kFileSaveAs || id == cmd::kFileClose)
      action->setEnabled(w != nullptr);
  }
}

void CMainFrame::ShowLockStates(const LockStates& states) {
  // An indicator that is off shows greyed, as the toolkit draws it.
  m_indicators[statusid::kCaps]->setEnabled(states.caps);
  m_indicators[statusid::kNum]->setEnabled(states.num);
  m_indicators[statusid::kScroll]->setEnabled(states.scroll);
}

QString CMainFrame::MessagePaneText() const { return m_messagePane->text(); }

void CMainFrame::SetMessagePane(const QString& text) {
  // Qt sends an empty tip when the pointer leaves an item, which brings back the idle text.
  m_messagePane->setText(text.isEmpty() ? QString::fromStdString(IdleMessage()) : text);
}

bool CMainFrame::event(QEvent* event) {
  // QMainWindow would show the tip as a temporary status bar message, hiding the message pane;
  // returning true keeps the event from it.
  if (event->type() == QEvent::StatusTip) {
    SetMessagePane(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed only on buttons without a tooltip text, so swallowing the event leaves
  // the other buttons' tooltips alone.
  if (event->type() == QEvent::ToolTip) return true;  // no tooltip text for this button
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Every document closes first, each ending its connection politely.
  for (DocumentWindow* w : DocumentWindows()) {
    w->close();
    // Deleted at once and not from the event loop, so the documents are gone before m_bClosed
    // reports the frame as closed.
    delete w;
  }
  m_bClosed = true;
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt would not deliver the drop; drags that carry no URLs are left
  // unaccepted.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  OpenDropped(*event->mimeData());
}

void CMainFrame::OpenDropped(const QMimeData& mime) {
  for (const QUrl& url : mime.urls())
    if (url.isLocalFile() && m_onDropFile) {
      const QString path = url.toLocalFile();
      // The path is copied into the call because the MIME data does not outlive the drop. Each
      // file gets its own queued call, in the order dropped, and Qt discards calls still waiting
      // if the frame is destroyed.
      QMetaObject::invokeMethod(this, [this, path] { m_onDropFile(path); }, Qt::QueuedConnection);
    }
}
