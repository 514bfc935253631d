/*
 * Draws list rows as columns at tab stops and keeps selection changes made by code apart from the
 * user's. SetTabStops turns dialog units into pixels and hands them to the delegate, whose paint
 * asks ColumnPositions where each part of a row begins. The methods that change rows or selection
 * raise m_bQuiet meanwhile, which holds back SelChange.
 */
#include "app/gui/TabStopListBox.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/gui/DialogUnits.h"

// Returns one x per tab-separated part, so callers can index it like the split text. Stops must
// ascend, as the first one beyond the pen is taken. With stops 50 and 100 and a first part 60
// wide, the second part starts at 100.
std::vector<int> ColumnPositions(const QString& text, const QFontMetrics& fm,
                                 const std::vector<int>& stops) {
  std::vector<int> xs;
  int x = 0;
  const QStringList parts = text.split(QLatin1Char('\t'));
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      int next = -1;
      for (int s : stops)
        if (s > x) {
          next = s;
          break;
        }
      // Past the last stop a tab still moves on, by a fixed step.
      x = next >= 0 ? next : x + fm.horizontalAdvance(QLatin1Char(' ')) * 4;
    }
    xs.push_back(x);
    x += fm.horizontalAdvance(parts[i]);
  }
  return xs;
}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // With the text emptied, the style draws only the row's background and selection; the columns
  // are painted over them below.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : nullptr;
  if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  painter->save();
  painter->setFont(opt.font);
  const bool selected = opt.state & QStyle::State_Selected;
  painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal
                                                                        : QPalette::Disabled,
                                    selected ? QPalette::HighlightedText : QPalette::Text));
  const QFontMetrics fm(opt.font);
  const QStringList parts = text.split(QLatin1Char('\t'));
  const std::vector<int> xs = ColumnPositions(text, fm, m_stops);
  const int left = opt.rect.left() + kLeftMargin;
  for (int i = 0; i < parts.size(); ++i) {
    const int x = left + xs[i];
    // A column ends where the next begins, so long text is clipped instead of running into its
    // neighbour.
    const int right = i + 1 < parts.size() ? left + xs[i + 1] : opt.rect.right();
    QRect r(x, opt.rect.top(), std::max(0, right - x), opt.rect.height());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
  }
  painter->restore();
}

TabStopListBox::TabStopListBox(int id, QWidget* parent)
    : QListWidget(parent), m_delegate(new TabStopDelegate(this)) {
  setObjectName(QString::number(id));
  setItemDelegate(m_delegate);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!m_bQuiet) emit SelChange();
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit DblClk(); });
}

// The pixels are worked out from the font of this moment; after a font change the stops must be
// set again.
void TabStopListBox::SetTabStops(const std::vector<int>& dialogUnits) {
  const DialogUnits du(font());
  m_stopPixels.clear();
  for (int s : dialogUnits) m_stopPixels.push_back(du.X(s));
  m_delegate->SetStops(m_stopPixels);
  viewport()->update();
}

void TabStopListBox::ResetContent() {
  m_bQuiet = true;
  clear();
  m_bQuiet = false;
}

void TabStopListBox::AddString(const std::string& line) {
  m_bQuiet = true;
  addItem(QString::fromStdString(line));
  m_bQuiet = false;
}

void TabStopListBox::SetCurSel(int index) {
  m_bQuiet = true;
  if (index >= 0 && index < count()) {
    setCurrentRow(index);
  } else {
    // An index outside the rows, such as -1, deselects. GetCurSel reads the selection and not the
    // current row, so it then returns -1.
    clearSelection();
    setCurrentRow(-1);
  }
  m_bQuiet = false;
}

int TabStopListBox::GetCurSel() const {
  const QList<QListWidgetItem*> items = selectedItems();
  return items.isEmpty() ? -1 : row(items.first());
}

// Both widgets must share a parent, since their x values are compared directly. If the list's text
// starts at 13 and the heading's at 15, the heading moves 2 pixels left.
void AlignHeadingWithList(QPlainTextEdit& heading, const TabStopListBox& list) {
  const int listText = list.x() + list.viewport()->x() + TabStopDelegate::kLeftMargin;
  const QRect cursor = heading.cursorRect(QTextCursor(heading.document()));
  const int headingText = heading.x() + heading.viewport()->x() + cursor.left();
  heading.move(heading.x() + listText - headingText, heading.y());
}
