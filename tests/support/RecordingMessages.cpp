#include "RecordingMessages.h"

RecordingMessages::RecordingMessages(MsgButton a)
    : answer(a), m_previous(CurrentToolkit().messages) {
  CurrentToolkit().messages = this;
}

RecordingMessages::~RecordingMessages() { CurrentToolkit().messages = m_previous; }

MsgButton RecordingMessages::Show(const std::string& text, MsgStyle style) {
  shown.push_back({text, style});
  return answer;
}

std::vector<std::string> RecordingMessages::Texts() const {
  std::vector<std::string> out;
  for (const Shown& s : shown) out.push_back(s.text);
  return out;
}
