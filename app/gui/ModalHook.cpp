#include "app/gui/ModalHook.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {
ModalHook& Hook() {
  static ModalHook hook;
  return hook;
}
}  // namespace

void SetModalHook(ModalHook hook) { Hook() = std::move(hook); }

void ArmModalHook(QDialog& dialog) {
  if (!Hook()) return;
  // Runs from inside the dialog's own modal loop, once it has started.
  QPointer<QDialog> target(&dialog);
  QTimer::singleShot(0, &dialog, [target] {
    if (target && Hook()) {
      ModalHook hook = Hook();  // the hook may replace itself
      hook(*target);
    }
  });
}
