// Converts positions given in dialog units to pixels with the metrics of a
// dialog's font: an x unit is a quarter of the average character width, a
// y unit an eighth of the character height.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QRect>

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width over the letters, as dialog managers measure it.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    m_charWidth = fm.horizontalAdvance(letters) / 52.0;
    m_charHeight = fm.height();
  }
  int X(int du) const { return static_cast<int>(du * m_charWidth / 4.0 + 0.5); }
  int Y(int du) const { return static_cast<int>(du * m_charHeight / 8.0 + 0.5); }
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

 private:
  double m_charWidth = 6;
  double m_charHeight = 13;
};
