/*
 * Passes chooser operations to the attached window and keeps the text when that window goes.
 * Either object may be destroyed first: the control then tells the window through controlGone, or
 * the window tells the control through OnWindowDestroyed.
 */
#include "controls/CMyComboBox.h"

CMyComboBox::~CMyComboBox() {
  // A window that outlives its control object must not call back.
  if (m_pWindow && m_controlGone) m_controlGone();
}

void CMyComboBox::Attach(IChooser* window, IEditWindow* ownText,
                         std::function<void()> controlGone) {
  // A null window detaches: the edit part and the callback are dropped as well, and the kept text
  // is not updated.
  m_pWindow = window;
  m_pOwnText = window ? ownText : nullptr;
  m_controlGone = window ? std::move(controlGone) : nullptr;
}

void CMyComboBox::OnWindowDestroyed() {
  if (m_pWindow) {
    // Read before the pointers are cleared, as this is the last chance to ask the window.
    m_strText = m_pWindow->GetCurSel() >= 0 ? m_pWindow->GetSelectedText() : m_pWindow->GetEditText();
  }
  m_pWindow = nullptr;
  m_pOwnText = nullptr;
  // The callback belongs to the window that is going, so the destructor must not run it later.
  m_controlGone = nullptr;
}

bool CMyComboBox::ShowOwnText(const std::string& text) {
  if (!m_pWindow || !m_pOwnText) return false;
  // The selection is cleared first, because doing so can change the edit text and would wipe text
  // set before it.
  m_pWindow->SetCurSel(-1);
  m_pOwnText->SetText(text);
  return true;
}

void CMyComboBox::ResetContent() {
  if (m_pWindow) m_pWindow->ResetContent();
}
void CMyComboBox::AddString(const std::string& item) {
  if (m_pWindow) m_pWindow->AddString(item);
}
void CMyComboBox::DeleteString(const std::string& item) {
  if (m_pWindow) m_pWindow->DeleteString(item);
}
int CMyComboBox::SelectStartingWith(const std::string& prefix) {
  return m_pWindow ? m_pWindow->SelectStartingWith(prefix) : -1;
}
void CMyComboBox::SetCurSel(int index) {
  if (m_pWindow) m_pWindow->SetCurSel(index);
}
int CMyComboBox::GetCurSel() const { return m_pWindow ? m_pWindow->GetCurSel() : -1; }
std::string CMyComboBox::GetSelectedText() const {
  return m_pWindow ? m_pWindow->GetSelectedText() : std::string();
}
std::string CMyComboBox::GetEditText() const {
  return m_pWindow ? m_pWindow->GetEditText() : std::string();
}
std::vector<std::string> CMyComboBox::Items() const {
  return m_pWindow ? m_pWindow->Items() : std::vector<std::string>();
}
