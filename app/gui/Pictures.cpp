/*
 * Loads a bitmap and makes its 192,192,192 pixels transparent; a null one stays null.
 */
#include "app/gui/Pictures.h"

#include <QBitmap>
#include <QColor>

QPixmap LoadPicture(const QString& resource) {
  QPixmap pixmap(resource);
  if (!pixmap.isNull()) pixmap.setMask(pixmap.createMaskFromColor(QColor(192, 192, 192)));
  return pixmap;
}
