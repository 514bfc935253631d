/*
 * Shows rows as columns and keeps the program's changes of selection apart from the user's.
 * TabStopListBox stores a row as one tab-separated string and leaves painting and tooltips to its
 * TabStopDelegate, whose TabColumns splits and places the fields. Tab stops arrive in dialog units
 * and are converted to pixels before they reach the delegate. Dimming and notes travel as item
 * data, which the delegate reads back when it paints or builds a tip.
 */
#include "controls/gui/TabStopListBox.h"

#include <QHelpEvent>
#include <cstdlib>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolTip>

#include "app/gui/DialogUnits.h"

QColor DimmedText(const QPalette& palette, bool selected) {
  const QPalette::ColorRole fore = selected ? QPalette::HighlightedText : QPalette::Text;
  const QColor text = palette.color(QPalette::Normal, fore);
  const QColor back = palette.color(QPalette::Normal, selected ? QPalette::Highlight : QPalette::Base);
  const QColor grey = palette.color(QPalette::Disabled, fore);
  // Dark palettes and style sheets often give disabled text the colour of
  // the text itself, or one close to the background: then halfway between.
  constexpr int kApart = 40;
  // Lightness runs from 0 to 255. Black text on white with a grey of 120 differs by 120 and 135,
  // so the grey is kept; a disabled colour that is black too differs by 0 from the text, and the
  // result is 127.
  const auto apart = [](const QColor& a, const QColor& b) {
    return std::abs(a.lightness() - b.lightness()) >= kApart;
  };
  if (apart(grey, text) && apart(grey, back)) return grey;
  return QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                (text.blue() + back.blue()) / 2);
}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // The style then draws the row's background and selection but no text, which would otherwise run
  // under the columns painted below.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : nullptr;
  if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  painter->save();
  painter->setFont(opt.font);
  const bool selected = opt.state & QStyle::State_Selected;
  const bool dimmed = index.data(Qt::ForegroundRole).isValid();
  const bool enabled = opt.state & QStyle::State_Enabled;
  // The row's own foreground marks it dimmed; the grey comes from the
  // list's palette, which it has not changed.
  painter->setPen(enabled && dimmed ? DimmedText(option.palette, selected)
                                    : opt.palette.color(enabled ? QPalette::Normal : QPalette::Disabled,
                                                        selected ? QPalette::HighlightedText
                                                                 : QPalette::Text));
  std::vector<PaintedField> fields =
      m_columns.LayOut(text, QFontMetrics(opt.font), TextArea(opt.rect));
  TabColumns::Paint(*painter, fields);
  painter->restore();
  // Stored by row number and replaced at the row's next paint, so the entry tells what was on the
  // screen, not what the item holds now.
  m_painted[index.row()] = std::move(fields);
}

// A row not painted since the last Forget() gives an empty vector.
std::vector<PaintedField> TabStopDelegate::LastPainted(int row) const {
  const auto it = m_painted.find(row);
  return it == m_painted.end() ? std::vector<PaintedField>{} : it->second;
}

// Lays the line out afresh instead of using m_painted, so it also works for a row that has not
// been painted. The note comes first, the whole line below it; with no note and no cut the result
// is empty.
QString TabStopDelegate::TipFor(const QModelIndex& index, const QRect& rowRect,
                                const QFont& font) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  QString tip = index.data(kNoteRole).toString();
  if (TabColumns::AnyCut(m_columns.LayOut(text, QFontMetrics(font), TextArea(rowRect)))) {
    if (!tip.isEmpty()) tip += QLatin1Char('\n');
    tip += TabColumns::FullLine(text);
  }
  return tip;
}

bool TabStopDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString tip = TipFor(index, option.rect, option.font);
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return false;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

TabStopListBox::TabStopListBox(int id, QWidget* parent)
    : QListWidget(parent), m_delegate(new TabStopDelegate(this)) {
  setObjectName(QString::number(id));
  setItemDelegate(m_delegate);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A scroll bar that came and went with the number of rows would change the viewport's width, and
  // with it the last column.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  // Qt sends itemSelectionChanged for changes made by code as well; m_bQuiet holds those back.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!m_bQuiet) emit SelChange();
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit DblClk(); });
}

void TabStopListBox::SetTabStops(const std::vector<int>& dialogUnits) {
  // The units are kept so that SetUnitScale can convert from them again; scaling the pixels would
  // compound the factors. The font is read here, so the pixels follow a later font change only
  // after another call.
  m_stopUnits = dialogUnits;
  const DialogUnits du(font(), m_unitScale);
  m_stopPixels.clear();
  for (int s : dialogUnits) m_stopPixels.push_back(du.X(s));
  m_delegate->Columns().SetStops(m_stopPixels);
  viewport()->update();
}

void TabStopListBox::SetUnitScale(double xScale) {
  m_unitScale = xScale;
  SetTabStops(m_stopUnits);
}

void TabStopListBox::SetRightAligned(std::set<int> columns) {
  m_delegate->Columns().SetRightAligned(std::move(columns));
  viewport()->update();
}

QString TabStopListBox::RowTip(int row) const {
  const QListWidgetItem* it = item(row);
  if (!it) return {};
  return m_delegate->TipFor(indexFromItem(it), visualItemRect(it), font());
}

// clear() can change the selection, hence the quiet flag. Forget() must go with it, or
// PaintedFields would still report rows that no longer exist.
void TabStopListBox::ResetContent() {
  m_bQuiet = true;
  clear();
  m_delegate->Forget();
  m_bQuiet = false;
}

void TabStopListBox::AddString(const std::string& line) {
  m_bQuiet = true;
  addItem(QString::fromStdString(line));
  m_bQuiet = false;
}

void TabStopListBox::SetRowLook(int index, const RowLook& look) {
  QListWidgetItem* it = item(index);
  if (!it) return;
  // Any foreground marks the row dimmed; the delegate picks the palette's grey.
  it->setData(Qt::ForegroundRole,
              look.dimmed ? QVariant(palette().color(QPalette::Disabled, QPalette::Text))
                          : QVariant());
  // An invalid QVariant takes the earlier value away, so a default RowLook restores a plain row.
  it->setData(TabStopDelegate::kNoteRole,
              look.note.empty() ? QVariant() : QVariant(QString::fromStdString(look.note)));
}

// An index outside 0 to count() - 1, such as -1, leaves no row selected and none current.
void TabStopListBox::SetCurSel(int index) {
  m_bQuiet = true;
  if (index >= 0 && index < count()) {
    setCurrentRow(index);
  } else {
    clearSelection();
    setCurrentRow(-1);
  }
  m_bQuiet = false;
}

// Asks for the selection, not the current row, because Qt lets a row be current without being
// selected.
int TabStopListBox::GetCurSel() const {
  const QList<QListWidgetItem*> items = selectedItems();
  return items.isEmpty() ? -1 : row(items.first());
}

// Both x() values count from the widget's parent, so the two must share one. With the list's text
// at 10 + 1 + 2 = 13 and the heading's at 20, the heading moves 7 pixels to the left. Its tab
// stops are left alone.
void AlignHeadingWithList(QPlainTextEdit& heading, const TabStopListBox& list) {
  const int listText = list.x() + list.viewport()->x() + TabStopDelegate::kLeftMargin;
  const QRect cursor = heading.cursorRect(QTextCursor(heading.document()));
  const int headingText = heading.x() + heading.viewport()->x() + cursor.left();
  heading.move(heading.x() + listText - headingText, heading.y());
}
