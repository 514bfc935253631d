// The desktop during a long wait for a server: after about a second a busy
// cursor and a small window with Cancel. Only that window takes input
// (it is application-modal), so nothing can start a second exchange on the
// connection that is waiting, and no other window closes under it; the
// others are repainted. Cancel ends the wait as its deadline would.
#pragma once
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <chrono>

#include "app/Toolkit.h"

class BusyWait : public QObject, public IWaitObserver {
 public:
  static constexpr std::chrono::milliseconds kBusyAfter{1000};

  ~BusyWait() override;
  bool StillWaiting(const WaitProgress& progress) override;
  void WaitEnded() override;
  bool Busy() const { return m_busy; }
  // "Waiting for gw to answer: 12 s left."
  static QString WaitText(const WaitProgress& progress);
  // The window with Cancel while busy, else none.
  QProgressDialog* CancelWindow() const { return m_window.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_busy = false;
  QPointer<QProgressDialog> m_window;
};
