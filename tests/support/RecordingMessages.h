// A message box that records what it is asked to show and answers from a
// script, so tests answer every ReportError without a window. Installed in
// the toolkit for its lifetime.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "app/ScopedHook.h"
#include "app/Toolkit.h"

class RecordingMessages : public IMessageBox {
 public:
  struct Shown {
    std::string text;
    MsgStyle style;
  };
  // Without a queued answer: the answer for every box.
  explicit RecordingMessages(MsgButton unqueued = MsgButton::Ok) : m_unqueued(unqueued) {}
  // Without a queued answer: the cautious one for the box's style (OK, No
  // for Yes/No, Cancel for Yes/No/Cancel).
  struct Cautious {};
  explicit RecordingMessages(Cautious) : m_cautious(true) {}

  // The next answers, in order.
  void Answer(MsgButton button) { m_answers.push_back(button); }

  MsgButton Show(const std::string& text, MsgStyle style) override;

  const std::vector<Shown>& Messages() const { return m_shown; }
  std::vector<std::string> Texts() const;
  std::string Last() const { return m_shown.empty() ? std::string() : m_shown.back().text; }
  void Clear() { m_shown.clear(); }

 private:
  std::deque<MsgButton> m_answers;
  std::vector<Shown> m_shown;
  MsgButton m_unqueued = MsgButton::Ok;
  bool m_cautious = false;
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, this};
};
