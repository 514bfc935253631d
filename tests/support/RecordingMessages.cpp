#include "RecordingMessages.h"

MsgButton RecordingMessages::Show(const std::string& text, MsgStyle style) {
  m_shown.push_back({text, style});
  if (!m_answers.empty()) {
    const MsgButton b = m_answers.front();
    m_answers.pop_front();
    return b;
  }
  if (!m_cautious) return m_unqueued;
  switch (style) {
    case MsgStyle::YesNoInfoDefaultNo:
      return MsgButton::No;
    case MsgStyle::YesNoCancelQuestion:
      return MsgButton::Cancel;
    default:
      return MsgButton::Ok;
  }
}

std::vector<std::string> RecordingMessages::Texts() const {
  std::vector<std::string> out;
  for (const Shown& s : m_shown) out.push_back(s.text);
  return out;
}
