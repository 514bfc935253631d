/*
 * Shows a busy cursor and a Cancel window for a wait that has grown long, and blocks input to the
 * window that waits. StillWaiting opens the display through Begin, then refreshes its text and
 * handles pending events on each call, which is how a press on Cancel gets noticed; WaitEnded
 * takes it down through End. Shown waits form a stack, and a single event filter on the
 * application serves them all, installed with the first and removed with the last.
 */
#include "app/gui/BusyWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressDialog>
#include <map>

namespace {
// Owners serve as keys and are not dereferenced. A window destroyed early turns its QPointer null,
// but the entry stays until ForgetOwner, which matters because a later owner could get the same
// address.
std::map<const void*, QPointer<QWidget>>& OwnerWindows() {
  static std::map<const void*, QPointer<QWidget>> windows;
  return windows;
}

bool IsInput(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}
}  // namespace

void BusyWait::SetOwnerWindow(const void* owner, QWidget* window) {
  OwnerWindows()[owner] = window;
}

void BusyWait::ForgetOwner(const void* owner) { OwnerWindows().erase(owner); }

BusyWait::~BusyWait() {
  while (!m_waits.empty()) End();
}

QString BusyWait::WaitText(const WaitProgress& progress) {
  const QString host = progress.host.empty() ? QStringLiteral("the server")
                                             : QString::fromStdString(progress.host);
  if (progress.lookUp) return QStringLiteral("Looking up %1...").arg(host);
  // Whole seconds, rounded up: "1 s left" until the wait is over.
  const auto left = (progress.left.count() + 999) / 1000;
  // With 11200 ms left, (11200 + 999) / 1000 gives 12; with 1 ms left it gives 1, and with none 0.
  return QStringLiteral("Waiting for %1 to answer: %2 s left.").arg(host).arg(left);
}

QProgressDialog* BusyWait::CancelWindow() const {
  return m_waits.empty() ? nullptr : m_waits.back().window.data();
}

void BusyWait::Begin(const WaitProgress& progress) {
  Wait w{progress.owner, nullptr, nullptr};
  const auto known = OwnerWindows().find(progress.owner);
  w.held = known != OwnerWindows().end() ? known->second : QPointer<QWidget>();
  // Used when the owner is unknown or its window is gone. There may be no active window either:
  // the Cancel window then has no parent and no window is held.
  if (!w.held) w.held = QApplication::activeWindow();
  if (m_waits.empty()) qApp->installEventFilter(this);
  if (w.held) w.held->setCursor(Qt::WaitCursor);
  // Over the document that waits, modal to nothing: the others stay usable.
  w.window = new QProgressDialog(WaitText(progress), QStringLiteral("Cancel"), 0, 0, w.held);
  w.window->setWindowTitle(QStringLiteral("Corvane"));
  w.window->setWindowModality(Qt::NonModal);
  // The dialog would otherwise add a delay of its own to the second that has already passed.
  w.window->setMinimumDuration(0);
  w.window->setAutoReset(false);
  w.window->setAutoClose(false);
  w.window->show();
  m_waits.push_back(w);
}

void BusyWait::End() {
  Wait w = m_waits.back();
  m_waits.pop_back();
  // The Cancel window is a child of the held one and may have been destroyed with it, so both
  // pointers are tested.
  if (w.window) {
    w.window->hide();
    w.window->deleteLater();
  }
  if (w.held) w.held->unsetCursor();
  if (m_waits.empty()) qApp->removeEventFilter(this);
}

bool BusyWait::StillWaiting(const WaitProgress& progress) {
  // Waits nest: the innermost one is the one that asks.
  const bool mine = !m_waits.empty() && m_waits.back().owner == progress.owner;
  // A wait at 900 ms returns here without any event being handled; from 1000 ms on it gets its
  // window.
  if (!mine && progress.waited < kBusyAfter) return true;
  if (!mine) Begin(progress);
  Wait& w = m_waits.back();
  if (w.window) w.window->setLabelText(WaitText(progress));
  // The server's socket is the link's to read: no socket notifiers here.
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
  return !(w.window && w.window->wasCanceled());
}

void BusyWait::WaitEnded(const WaitProgress& progress) {
  // Short waits end here too, without ever having had a window; comparing owners keeps them from
  // closing the display of another document's wait around them.
  if (!m_waits.empty() && m_waits.back().owner == progress.owner) End();
}

bool BusyWait::Held(QObject* watched, QEvent* event) const {
  // The filter is installed only while a wait is shown, so the program refuses to quit just for
  // that time.
  if (event->type() == QEvent::Quit) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  for (const Wait& w : m_waits) {
    if (!w.held || widget == w.window.data()) continue;
    // This wait's own Cancel window and the button in it are let through, or the wait could not be
    // given up.
    if (w.window && w.window->isAncestorOf(widget)) continue;
    // A window closed now would take its document, and the waiting link,
    // with it: the held window, what is in it and what it is in.
    if (event->type() == QEvent::Close &&
        (widget == w.held || w.held->isAncestorOf(widget) || widget->isAncestorOf(w.held)))
      return true;
    // Unlike a close, input to the windows around the held one passes, so the main window still
    // serves the other documents.
    if (IsInput(event->type()) && (widget == w.held || w.held->isAncestorOf(widget)))
      return true;
  }
  return false;
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
  if (Held(watched, event)) {
    // A close event starts out accepted, and swallowing it alone would let the window close;
    // ignoring it is what keeps the window open.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
