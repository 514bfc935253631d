// The window of the rule dialog, template 138: its controls are attached to
// the dialog object's control objects and report clicks to it.
#pragma once
#include <QDialog>
#include <map>

#include "editor/CAddRuleDlg.h"

class RuleDialogWindow : public QDialog, public IDialogWindow {
  Q_OBJECT
 public:
  RuleDialogWindow(CAddRuleDlg& dlg, QWidget* parent);

  // Null for an id the template has none of.
  QWidget* Control(int id) const;

  void ShowControl(int id, bool show) override;
  void EnableControl(int id, bool enable) override;
  void SetCheck(int id, bool checked) override;

 private:
  void BuildGroup(const ruledlg::GroupIds& ids, RuleFormSide& side, const QString& title, int top);
  template <class W>
  W* Add(W* w, int x, int y, int width, int height, int id = 0);

  CAddRuleDlg& m_dlg;
  std::map<int, QWidget*> m_controls;
};

// Creates, initialises, runs and destroys a RuleDialogWindow per opening.
class QtRuleDialogFrame : public IRuleDialogFrame {
 public:
  explicit QtRuleDialogFrame(QWidget* parent) : m_parent(parent) {}
  DialogResult RunModal(CAddRuleDlg& dlg) override;
  void RunAdvanced() override;

 private:
  QWidget* m_parent;
};
