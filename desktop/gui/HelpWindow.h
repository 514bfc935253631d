// Corvane's own help window: the installed manual in a Qt text browser, for
// a desktop where no browser can show it. Links inside the manual work; a
// link out of it goes to the desktop.
#pragma once
#include <QString>
#include <QTextBrowser>

class HelpWindow : public QTextBrowser {
 public:
  // Shows the manual's file (index.html).
  explicit HelpWindow(const QString& manual);
};
