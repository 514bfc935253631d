/*
 * Appends each message to shown and returns the preset answer, so no call waits for a user.
 */
#include "RecordingMessages.h"

MsgButton RecordingMessages::Show(const std::string& text, MsgStyle style) {
  shown.push_back({text, style});
  return answer;
}

std::vector<std::string> RecordingMessages::Texts() const {
  std::vector<std::string> out;
  for (const Shown& s : shown) out.push_back(s.text);
  return out;
}
