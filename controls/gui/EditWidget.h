// The window of a CMyEdit: a one-line QLineEdit that, when it goes, leaves
// its text in the control object. Its object name is its resource id.
#pragma once
#include <QLineEdit>

#include "controls/CMyEdit.h"

class EditWidget : public QLineEdit, public IEditWindow {
  Q_OBJECT
 public:
  EditWidget(CMyEdit& kept, int id, QWidget* parent = nullptr);
  ~EditWidget() override;

  CMyEdit* Kept() const { return m_pKept; }  // null once it has gone

  void SetText(const std::string& text) override;
  std::string GetText() const override;

 private:
  CMyEdit* m_pKept;
};
