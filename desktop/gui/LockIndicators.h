// The keyboard's Caps, Num and Scroll Lock lights, for the status bar's
// CAP, NUM and SCRL. Read from the X server's keyboard extension and kept
// current from its state events; where the platform cannot tell (Wayland,
// offscreen) there is no reader and the indicators stay off.
#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>
#include <memory>

struct LockStates {
  bool caps = false;
  bool num = false;
  bool scroll = false;
  bool operator==(const LockStates&) const = default;
};

class LockIndicators : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // A reader for this program's display, or none where the platform cannot
  // tell. onChange runs with the states at once and whenever they change.
  static std::unique_ptr<LockIndicators> ForThisDisplay(std::function<void(LockStates)> onChange);
  ~LockIndicators() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Xkb;
  explicit LockIndicators(std::unique_ptr<Xkb> xkb, std::function<void(LockStates)> onChange);
  void Reread(bool keymapChanged);

  std::unique_ptr<Xkb> m_xkb;
  std::function<void(LockStates)> m_onChange;
  LockStates m_states;
};
