// Installs the Qt windows of the document's dialogs, the rule dialog and
// the message box in CurrentToolkit(), where none is installed yet.
#pragma once

class QWidget;

void InstallQtPrompts();
// The window over which the rule dialogs open (the main frame).
void SetDialogParent(QWidget* parent);
