/*
 * Loads the manual into a text browser window sized to fit the primary screen.
 */
#include "desktop/gui/HelpWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

HelpWindow::HelpWindow(const QString& manual) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Corvane Help"));
  // Closing deletes the object, so it must be created with new, and holders need a guarded
  // pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setOpenExternalLinks(true);
  setSource(QUrl::fromLocalFile(manual));
  // Most of the screen it is on, and never more.
  QSize size(900, 700);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
}
