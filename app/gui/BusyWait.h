// The desktop during a long wait for a server: after about a second a busy
// cursor and a small window with Cancel that names the host and the time
// left. Only the waiting document's window is held: it takes no input and
// does not close (nor does the main window around it, nor the program), so
// nothing starts a second exchange on the connection that waits; the other
// documents keep working, and a wait of theirs stacks on this one. Cancel
// ends the wait as its deadline would.
#pragma once
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <chrono>
#include <vector>

#include "app/Toolkit.h"

class BusyWait : public QObject, public IWaitObserver {
 public:
  static constexpr std::chrono::milliseconds kBusyAfter{1000};

  ~BusyWait() override;
  bool StillWaiting(const WaitProgress& progress) override;
  void WaitEnded(const WaitProgress& progress) override;
  // True while some wait shows its window.
  bool Busy() const { return !m_waits.empty(); }
  // The window with Cancel of the innermost wait, else none.
  QProgressDialog* CancelWindow() const;
  // "Waiting for gw to answer: 12 s left.", "Looking up gw..."
  static QString WaitText(const WaitProgress& progress);

  // The window that shows a wait's owner (a document): held while it waits.
  static void SetOwnerWindow(const void* owner, QWidget* window);
  static void ForgetOwner(const void* owner);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Wait {
    const void* owner;
    QPointer<QWidget> held;  // the owner's window; none: the active window
    QPointer<QProgressDialog> window;
  };
  void Begin(const WaitProgress& progress);
  void End();
  // True when the event would reach, or close around, a held window.
  bool Held(QObject* watched, QEvent* event) const;

  std::vector<Wait> m_waits;  // innermost last
};
