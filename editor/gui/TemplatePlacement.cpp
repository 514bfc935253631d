/*
 * Starts from the system's general font and sets only style hint and size.
 */
#include "editor/gui/TemplatePlacement.h"

#include <QFontDatabase>

QFont DialogFont8() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}
