// Lets tests answer the rule dialog and the advanced-options dialog: the
// hook runs once the dialog's modal loop has started, with the dialog.
#pragma once
#include <functional>

class QDialog;

using ModalHook = std::function<void(QDialog&)>;
// The hook in force; a test installs one for its scope with ScopedHook.
ModalHook& InstalledModalHook();
// Replaces the hook; an empty one removes it.
void SetModalHook(ModalHook hook);
// Called by the dialogs right before their modal run.
void ArmModalHook(QDialog& dialog);
