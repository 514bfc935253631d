// Installs the Qt windows of the document's dialogs, the rule dialog and
// the message box in CurrentUiPrompts() and CurrentToolkit(), where none is
// installed yet.
#pragma once

void InstallQtPrompts();
