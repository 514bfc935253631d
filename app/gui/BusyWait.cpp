#include "app/gui/BusyWait.h"

#include <QApplication>
#include <QCloseEvent>

BusyWait::~BusyWait() { WaitEnded(); }

bool BusyWait::StillWaiting(std::chrono::milliseconds waited) {
  if (!m_busy && waited >= kBusyAfter) {
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
  }
  // Paint and window-system events only: user input waits in the queue
  // until the exchange is over.
  if (m_busy)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
  return true;
}

void BusyWait::WaitEnded() {
  if (!m_busy) return;
  m_busy = false;
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
  // A window closed now would take its document, and the waiting link, with it.
  if (event->type() == QEvent::Close || event->type() == QEvent::Quit) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
