// Places controls of a dialog template at positions in dialog units.
#pragma once
#include <QFont>
#include <QWidget>

#include "app/gui/DialogUnits.h"

// The dialog templates' 8 pt sans-serif font.
QFont DialogFont8();

class TemplatePlacement {
 public:
  explicit TemplatePlacement(const QWidget& dialog) : m_du(dialog.font()) {}
  // id 0 leaves the object name as it is.
  template <class W>
  W* Place(W* w, int x, int y, int width, int height, int id = 0) {
    if (id != 0) w->setObjectName(QString::number(id));
    w->setGeometry(m_du.Rect(x, y, width, height));
    return w;
  }
  QSize Size(int width, int height) const { return {m_du.X(width), m_du.Y(height)}; }

 private:
  DialogUnits m_du;
};
