// The desktop during a long wait for a server: after about a second a busy
// cursor, and the windows are repainted, but no input is taken, so nothing
// can start a second exchange on the connection that is waiting, and no
// window closes under it. The link's deadline ends the wait.
#pragma once
#include <QObject>
#include <chrono>

#include "link/LinkWaits.h"

class BusyWait : public QObject, public IWaitObserver {
 public:
  static constexpr std::chrono::milliseconds kBusyAfter{1000};

  ~BusyWait() override;
  bool StillWaiting(std::chrono::milliseconds waited) override;
  void WaitEnded() override;
  bool Busy() const { return m_busy; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_busy = false;
};
