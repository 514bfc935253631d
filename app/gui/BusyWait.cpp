#include "app/gui/BusyWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressDialog>

BusyWait::~BusyWait() { WaitEnded(); }

QString BusyWait::WaitText(const WaitProgress& progress) {
  const QString host = progress.host.empty() ? QStringLiteral("the server")
                                             : QString::fromStdString(progress.host);
  // Whole seconds, rounded up: "1 s left" until the wait is over.
  const auto left = (progress.left.count() + 999) / 1000;
  return QStringLiteral("Waiting for %1 to answer: %2 s left.").arg(host).arg(left);
}

bool BusyWait::StillWaiting(const WaitProgress& progress) {
  if (!m_busy && progress.waited >= kBusyAfter) {
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    m_window = new QProgressDialog(WaitText(progress),
                                   QStringLiteral("Cancel"), 0, 0, QApplication::activeWindow());
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setMinimumDuration(0);
    m_window->setAutoReset(false);
    m_window->setAutoClose(false);
    m_window->show();
  }
  if (!m_busy) return true;
  if (m_window) m_window->setLabelText(WaitText(progress));
  // The server's socket is the link's to read: no socket notifiers here.
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
  return !(m_window && m_window->wasCanceled());
}

void BusyWait::WaitEnded() {
  if (!m_busy) return;
  m_busy = false;
  qApp->removeEventFilter(this);
  if (m_window) {
    m_window->hide();
    m_window->deleteLater();
  }
  m_window = nullptr;
  QApplication::restoreOverrideCursor();
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
  // A window closed now would take its document, and the waiting link, with
  // it; only the Cancel window may close (which cancels).
  const bool ours = m_window && watched == m_window.data();
  if ((event->type() == QEvent::Close && !ours) || event->type() == QEvent::Quit) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
