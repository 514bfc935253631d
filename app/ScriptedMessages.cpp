/*
 * Notes each call of Show and takes its answer from the front of the scripted queue, or by style
 * once that is empty.
 */
#include "app/ScriptedMessages.h"

MsgButton ScriptedMessages::Show(const std::string& text, MsgStyle style) {
  m_shown.push_back({text, style});
  // A scripted answer is returned whatever the style, even a Yes for an OK box.
  if (!m_answers.empty()) {
    const MsgButton b = m_answers.front();
    m_answers.pop_front();
    return b;
  }
  switch (style) {
    case MsgStyle::YesNoInfoDefaultNo:
      return MsgButton::No;
    case MsgStyle::YesNoCancelQuestion:
      return MsgButton::Cancel;
    default:
      return MsgButton::Ok;
  }
}

std::vector<std::string> ScriptedMessages::Texts() const {
  std::vector<std::string> texts;
  for (const Shown& s : m_shown) texts.push_back(s.text);
  return texts;
}

bool ScriptedMessages::Saw(const std::string& text) const {
  for (const Shown& s : m_shown)
    if (s.text == text) return true;
  return false;
}
