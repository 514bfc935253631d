// Installs the Qt windows of the document's dialogs and the rule dialog
// (CurrentLinkPrompts, CurrentUiForms) and the message box in
// CurrentToolkit(), where none is installed yet.
#pragma once

class QWidget;

void InstallQtPrompts();
// The window over which the rule dialogs open (the main frame).
void SetDialogParent(QWidget* parent);
