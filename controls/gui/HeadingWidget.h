// A read-only, borderless, multi-line edit field used as a heading above a
// list, with tab stops so its titles stand over the list's columns: each
// title is drawn inside its own column, as the list draws its fields. The
// window of a CMyEdit; its object name is its resource id.
#pragma once
#include <QPlainTextEdit>
#include <vector>

#include "controls/CMyEdit.h"
#include "controls/gui/TabColumns.h"

class HeadingWidget : public QPlainTextEdit, public IEditWindow {
  Q_OBJECT
 public:
  HeadingWidget(CMyEdit& kept, int id, QWidget* parent = nullptr);
  ~HeadingWidget() override;

  // Tab stop positions in pixels from the left edge of the text.
  void SetTabStops(const std::vector<int>& pixels);
  void SetRightAligned(std::set<int> columns) { m_columns.SetRightAligned(std::move(columns)); }
  // The titles as they are laid out on the screen now.
  std::vector<PaintedField> Fields() const;
  // The whole heading where a title is cut, else empty.
  QString Tip() const;

  void SetText(const std::string& text) override;
  std::string GetText() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  CMyEdit* m_pKept;
  TabColumns m_columns;
};
