#include "controls/CMyEdit.h"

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
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  if (maxChars <= 0) return {};
  // Count UTF-8 code points, so a character is never cut in half.
  int32_t chars = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) != 0x80) {
      if (chars == maxChars) return line.substr(0, i);
      ++chars;
    }
  }
  return line;
}
