#include "controls/CMyEdit.h"

#include "base/Utf8.h"

CMyEdit::~CMyEdit() {
  // A window that outlives its control object must not call back.
  if (m_pWindow && m_controlGone) m_controlGone();
}

void CMyEdit::Attach(IEditWindow* window, std::function<void()> controlGone) {
  m_pWindow = window;
  m_controlGone = window ? std::move(controlGone) : nullptr;
}

void CMyEdit::ShowText() {
  if (m_pWindow) m_pWindow->SetText(m_strText);
}

void CMyEdit::OnWindowDestroyed() {
  if (m_pWindow) m_strText = FirstLineCut(m_pWindow->GetText(), m_nMaxChars);
  m_pWindow = nullptr;
  m_controlGone = nullptr;
}

std::string FirstLineCut(const std::string& text, int32_t maxChars) {
  if (maxChars <= 0) return {};
  // Counted in characters, so a character is never cut in half.
  return Utf8Prefix(text.substr(0, text.find_first_of("\r\n")), static_cast<size_t>(maxChars));
}
