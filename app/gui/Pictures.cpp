/*
 * Loads bitmaps with one exact grey made transparent, and redraws their near-black pixels in the
 * button text colour when the palette's button face is darker than its text.
 */
#include "app/gui/Pictures.h"

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QPalette>

QPixmap LoadPicture(const QString& resource) {
  QPixmap pixmap(resource);
  if (!pixmap.isNull()) pixmap.setMask(pixmap.createMaskFromColor(QColor(192, 192, 192)));
  return pixmap;
}

QPixmap ReadableOn(const QPixmap& picture, const QPalette& palette) {
  const QColor face = palette.color(QPalette::Button);
  const QColor text = palette.color(QPalette::ButtonText);
  if (picture.isNull() || face.lightness() >= text.lightness()) return picture;
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  // Near black only: the coloured parts (green, red, yellow) read on both.
  constexpr int kDark = 64;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      // A pixel of 63, 63, 63 is recoloured, one of 64, 0, 0 is kept. Alpha carries over, so the
      // background that LoadPicture cleared stays clear.
      if (qAlpha(p) != 0 && qRed(p) < kDark && qGreen(p) < kDark && qBlue(p) < kDark)
        row[x] = qRgba(text.red(), text.green(), text.blue(), qAlpha(p));
    }
  }
  return QPixmap::fromImage(image);
}
