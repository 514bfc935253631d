// A list box whose rows are tab-separated columns, drawn at tab stops given
// in dialog units (converted with the list's font), as IListBox. Changes made
// through IListBox send no selection signal: only the user's do.
#pragma once
#include <QListWidget>
#include <QStyledItemDelegate>
#include <vector>

#include "app/Toolkit.h"

// Draws text with tabs: each tab moves to the next stop right of the pen.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void SetStops(const std::vector<int>& pixels) { m_stops = pixels; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  static constexpr int kLeftMargin = 2;

 private:
  std::vector<int> m_stops;
};

// Pixel x of each column of text, the way tab stops place them.
std::vector<int> ColumnPositions(const QString& text, const QFontMetrics& fm,
                                 const std::vector<int>& stops);

class TabStopListBox : public QListWidget, public IListBox {
  Q_OBJECT
 public:
  explicit TabStopListBox(int id, QWidget* parent = nullptr);

  // Tab stops in dialog units of this list's font.
  void SetTabStops(const std::vector<int>& dialogUnits);
  const std::vector<int>& TabStopPixels() const { return m_stopPixels; }

  // IListBox
  void ResetContent() override;
  void AddString(const std::string& line) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override;
  int GetCount() const override { return count(); }

 signals:
  void SelChange();
  void DblClk();

 private:
  TabStopDelegate* m_delegate;
  std::vector<int> m_stopPixels;
  bool m_bQuiet = false;
};

class QPlainTextEdit;
// Moves a heading sideways so that its text starts where the list's rows
// start: with the same tab stops its titles then stand over the columns.
void AlignHeadingWithList(QPlainTextEdit& heading, const TabStopListBox& list);
