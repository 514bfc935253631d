// A list box whose rows are tab-separated columns, each field drawn inside
// its own column between tab stops given in dialog units (converted with the
// list's font), as IListBox. Changes made through IListBox send no selection
// signal: only the user's do.
#pragma once
#include <QListWidget>
#include <QStyledItemDelegate>
#include <map>
#include <vector>

#include "app/Toolkit.h"
#include "controls/gui/TabColumns.h"

// The text colour of a dimmed row: the palette's disabled text where it
// stands apart from both the text and the background, else a grey halfway
// between them.
QColor DimmedText(const QPalette& palette, bool selected);

class TabStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  TabColumns& Columns() { return m_columns; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The fields of a row where they were painted last.
  std::vector<PaintedField> LastPainted(int row) const;
  void Forget() { m_painted.clear(); }
  // The row's tooltip: its note, and the whole line when a field is cut.
  QString TipFor(const QModelIndex& index, const QRect& rowRect, const QFont& font) const;
  static constexpr int kLeftMargin = 2;
  static constexpr int kNoteRole = Qt::UserRole + 1;

 private:
  QRect TextArea(const QRect& rowRect) const { return rowRect.adjusted(kLeftMargin, 0, 0, 0); }
  TabColumns m_columns;
  mutable std::map<int, std::vector<PaintedField>> m_painted;
};

class TabStopListBox : public QListWidget, public IListBox {
  Q_OBJECT
 public:
  explicit TabStopListBox(int id, QWidget* parent = nullptr);

  // Tab stops in dialog units of this list's font, narrowed by the unit
  // scale (that of a layout narrowed to fit its screen).
  void SetTabStops(const std::vector<int>& dialogUnits);
  void SetUnitScale(double xScale);
  double UnitScale() const { return m_unitScale; }
  const std::vector<int>& TabStopPixels() const { return m_stopPixels; }
  // Columns (from 0) drawn at their right edge.
  void SetRightAligned(std::set<int> columns);
  std::vector<PaintedField> PaintedFields(int row) const { return m_delegate->LastPainted(row); }
  QString RowTip(int row) const;

  // IListBox
  void ResetContent() override;
  void AddString(const std::string& line) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override;
  int GetCount() const override { return count(); }
  void SetRowLook(int index, const RowLook& look) override;

 signals:
  void SelChange();
  void DblClk();

 private:
  TabStopDelegate* m_delegate;
  std::vector<int> m_stopUnits;
  std::vector<int> m_stopPixels;
  double m_unitScale = 1.0;
  bool m_bQuiet = false;
};

class QPlainTextEdit;
// Moves a heading sideways so that its text starts where the list's rows
// start: with the same tab stops its titles then stand over the columns.
void AlignHeadingWithList(QPlainTextEdit& heading, const TabStopListBox& list);
