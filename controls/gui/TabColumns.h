// Paints a tab-separated line in fixed columns: field i lies between tab
// stop i-1 and tab stop i (the first from the left edge, the last to the
// right edge), cut with "…" where it does not fit, so a wide field never
// pushes the fields after it out of their columns.
#pragma once
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <set>
#include <vector>

class QPainter;

struct PaintedField {
  QRect rect;     // the field's column, where it is drawn and clipped
  QString shown;  // what is drawn: the field, elided when it does not fit
  bool cut = false;
  bool rightAligned = false;
};

class TabColumns {
 public:
  // Tab stops in pixels from the left edge of the text.
  void SetStops(const std::vector<int>& pixels) { m_stops = pixels; }
  const std::vector<int>& Stops() const { return m_stops; }
  // Columns (from 0) whose text stands at their right edge, like numbers.
  void SetRightAligned(std::set<int> columns) { m_right = std::move(columns); }

  // area: the line's box; its left edge is where the text starts.
  std::vector<PaintedField> LayOut(const QString& line, const QFontMetrics& fm,
                                   const QRect& area) const;
  static void Paint(QPainter& painter, const std::vector<PaintedField>& fields);
  static bool AnyCut(const std::vector<PaintedField>& fields);
  // The whole line in one text, as a tooltip shows it where a field is cut.
  static QString FullLine(const QString& line);

  // Room kept free at a column's edge, so neighbouring texts never touch.
  static constexpr int kGap = 4;

 private:
  std::vector<int> m_stops;
  std::set<int> m_right;
};
