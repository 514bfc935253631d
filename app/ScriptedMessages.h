// A message box that records what it is asked to show and answers from a
// script: tests (and scripted runs) answer every ReportError through it
// instead of a window.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "app/ScopedHook.h"
#include "app/Toolkit.h"

class ScriptedMessages : public IMessageBox {
 public:
  struct Shown {
    std::string text;
    MsgStyle style;
  };

  // Installs itself as CurrentToolkit().messages; the previous one comes back
  // when it is destroyed.
  ScriptedMessages() = default;

  // The next answers, in order. Without one: OK for OK boxes, No for Yes/No,
  // Cancel for Yes/No/Cancel.
  void Answer(MsgButton button) { m_answers.push_back(button); }

  MsgButton Show(const std::string& text, MsgStyle style) override;

  const std::vector<Shown>& Messages() const { return m_shown; }
  std::vector<std::string> Texts() const;
  bool Saw(const std::string& text) const;
  void Clear() { m_shown.clear(); }

 private:
  std::deque<MsgButton> m_answers;
  std::vector<Shown> m_shown;
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, this};
};
