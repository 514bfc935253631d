// Converts positions given in dialog units to pixels with the metrics of a
// dialog's font: an x unit is a quarter of the average character width, a
// y unit an eighth of the character height. A layout too wide for its
// screen narrows its x units by a scale below 1.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <algorithm>

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font, double xScale = 1.0) : m_xScale(xScale) {
    const QFontMetrics fm(font);
    // The average width over the letters, as dialog managers measure it.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    m_charWidth = fm.horizontalAdvance(letters) / 52.0;
    m_charHeight = fm.height();
  }
  int X(int du) const { return static_cast<int>(du * m_charWidth * m_xScale / 4.0 + 0.5); }
  int Y(int du) const { return static_cast<int>(du * m_charHeight / 8.0 + 0.5); }
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
  double XScale() const { return m_xScale; }
  // The x scale that makes widthDu at most `pixels` wide: 1 where it fits,
  // never below `least` (beyond that the window scrolls instead).
  double ScaleToFit(int widthDu, int pixels, double least) const {
    const double natural = widthDu * m_charWidth / 4.0;
    if (natural <= pixels || natural <= 0) return 1.0;
    return std::max(least, pixels / natural);
  }

 private:
  double m_charWidth = 6;
  double m_charHeight = 13;
  double m_xScale = 1.0;
};
