// A chooser (combo box) that keeps its text after its window is destroyed.
// While a window is attached, the chooser operations go to it; without one
// they do nothing and report an empty list.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/Toolkit.h"
#include "controls/CMyEdit.h"

class CMyComboBox : public IChooser {
 public:
  CMyComboBox() = default;
  CMyComboBox(const CMyComboBox&) = delete;
  CMyComboBox& operator=(const CMyComboBox&) = delete;
  ~CMyComboBox() override;

  void SetText(const std::string& text) { m_strText = text; }
  std::string GetText() const { return m_strText; }

  // The window calls Attach when it is created for this control (ownText:
  // its edit part, for an editable chooser) and OnWindowDestroyed when it
  // goes; the latter keeps the selected item's text, else the typed text.
  // controlGone runs when this object goes first.
  void Attach(IChooser* window, IEditWindow* ownText = nullptr,
              std::function<void()> controlGone = {});
  void OnWindowDestroyed();
  IChooser* Window() const { return m_pWindow; }

  // Shows text as the chooser's own (typed) text, with no item selected;
  // only an editable chooser can; returns whether it did.
  bool ShowOwnText(const std::string& text);

  // IChooser, forwarded to the window.
  void ResetContent() override;
  void AddString(const std::string& item) override;
  void DeleteString(const std::string& item) override;
  int SelectStartingWith(const std::string& prefix) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override;
  std::string GetSelectedText() const override;
  std::string GetEditText() const override;
  std::vector<std::string> Items() const override;

  std::string m_strText;

 private:
  IChooser* m_pWindow = nullptr;
  IEditWindow* m_pOwnText = nullptr;
  std::function<void()> m_controlGone;
};
