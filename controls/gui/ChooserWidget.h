// The window of a CMyComboBox: a QComboBox that answers IChooser and, when
// it goes, leaves its text in the control object. Its object name is its
// resource id.
#pragma once
#include <QComboBox>

#include "controls/CMyComboBox.h"

class ChooserWidget : public QComboBox, public IChooser, public IEditWindow {
  Q_OBJECT
 public:
  // editable: a drop-down combo whose text can be typed (else a drop-down
  // list); sorted: items are kept in alphabetical order, letter case ignored.
  ChooserWidget(CMyComboBox& kept, int id, bool editable, bool sorted, QWidget* parent = nullptr);
  ~ChooserWidget() override;

  CMyComboBox* Kept() const { return m_pKept; }  // null once it has gone

  // IChooser
  void ResetContent() override;
  void AddString(const std::string& item) override;
  void DeleteString(const std::string& item) override;
  int SelectStartingWith(const std::string& prefix) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override;  // -1 also when the typed text differs from the item
  std::string GetSelectedText() const override;
  std::string GetEditText() const override;
  std::vector<std::string> Items() const override;

  // IEditWindow: the own (typed) text of an editable chooser.
  void SetText(const std::string& text) override;
  std::string GetText() const override { return GetEditText(); }

 private:
  CMyComboBox* m_pKept;
  bool m_bSorted;
};
