// A read-only, borderless, multi-line edit field used as a heading above a
// list, with tab stops so its titles stand over the list's columns. The
// window of a CMyEdit; its object name is its resource id.
#pragma once
#include <QPlainTextEdit>
#include <vector>

#include "model/CMyEdit.h"

class HeadingWidget : public QPlainTextEdit, public IEditWindow {
  Q_OBJECT
 public:
  HeadingWidget(CMyEdit& kept, int id, QWidget* parent = nullptr);
  ~HeadingWidget() override;

  // Tab stop positions in pixels from the left edge of the text.
  void SetTabStops(const std::vector<int>& pixels);

  void SetText(const std::string& text) override;
  std::string GetText() const override;

 private:
  CMyEdit* m_pKept;
};
