#include "app/gui/ModalHook.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

ModalHook& InstalledModalHook() {
  static ModalHook hook;
  return hook;
}

void SetModalHook(ModalHook hook) { InstalledModalHook() = std::move(hook); }

void ArmModalHook(QDialog& dialog) {
  if (!InstalledModalHook()) return;
  // Runs from inside the dialog's own modal loop, once it has started.
  QPointer<QDialog> target(&dialog);
  QTimer::singleShot(0, &dialog, [target] {
    if (target && InstalledModalHook()) {
      ModalHook hook = InstalledModalHook();  // the hook may replace itself
      hook(*target);
    }
  });
}
