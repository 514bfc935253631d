/*
 * Splits a line at its tabs and turns each part into a PaintedField with its rectangle, its elided
 * text and a flag telling whether anything was cut. LayOut does the measuring and needs no
 * painter, so painting, tooltips and cut tests can share it. Paint then draws those fields without
 * measuring again.
 */
#include "controls/gui/TabColumns.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace {
// Padding spaces at a field's end draw nothing, but would count as text
// that does not fit.
QString WithoutTrailingBlanks(const QString& s) {
  int end = static_cast<int>(s.size());
  while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
  return s.left(end);
}
}  // namespace

std::vector<PaintedField> TabColumns::LayOut(const QString& line, const QFontMetrics& fm,
                                             const QRect& area) const {
  const QStringList parts = line.split(QLatin1Char('\t'));
  std::vector<PaintedField> fields;
  const int count = static_cast<int>(parts.size());
  const int stops = static_cast<int>(m_stops.size());
  for (int i = 0; i < count; ++i) {
    // With stops {50, 120} and a width of 200, fields 0 to 2 take 0-50, 50-120 and 120-200; a
    // field 3 starts and ends at 200, so its width is 0.
    const int start = i == 0 ? 0 : i <= stops ? m_stops[static_cast<size_t>(i - 1)] : area.width();
    const int end = i < stops ? m_stops[static_cast<size_t>(i)] : area.width();
    PaintedField f;
    f.rightAligned = m_right.count(i) > 0;
    const int left = std::min(area.left() + start, area.right() + 1);
    // QRect::right() is left + width - 1, hence the + 1. A stop beyond the area, or one lower than
    // its predecessor, gives width 0 instead of a negative one.
    const int width = std::clamp(end - start, 0, std::max(0, area.right() + 1 - left));
    f.rect = QRect(left, area.top(), width, area.height());
    const QString text = WithoutTrailingBlanks(parts[i]);
    // A column keeps a gap before the next one; a right-aligned one at its right edge.
    const bool gap = i + 1 < count || f.rightAligned;
    // A 50 pixel column leaves 46 for text; a left-aligned last field may use its full width.
    const int room = std::max(0, width - (gap ? kGap : 0));
    f.shown = fm.elidedText(text, Qt::ElideRight, room);
    f.cut = f.shown != text;
    fields.push_back(f);
  }
  return fields;
}

void TabColumns::Paint(QPainter& painter, const std::vector<PaintedField>& fields) {
  for (const PaintedField& f : fields) {
    if (f.rect.width() <= 0) continue;
    // Each field's clip must be undone, or the next one would be intersected with it;
    // IntersectClip also respects a clip the caller has set.
    painter.save();
    painter.setClipRect(f.rect, Qt::IntersectClip);
    const QRect text = f.rightAligned ? f.rect.adjusted(0, 0, -kGap, 0) : f.rect;
    painter.drawText(text,
                     (f.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter |
                         Qt::TextSingleLine,
                     f.shown);
    painter.restore();
  }
}

bool TabColumns::AnyCut(const std::vector<PaintedField>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const PaintedField& f) { return f.cut; });
}

// Blanks around each field go, empty fields stay: "a\t b" becomes "a  |  b".
QString TabColumns::FullLine(const QString& line) {
  QStringList parts = line.split(QLatin1Char('\t'));
  for (QString& p : parts) p = p.trimmed();
  return parts.join(QStringLiteral("  |  "));
}
