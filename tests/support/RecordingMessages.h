// A message box that records what it was asked to show and answers with a
// chosen button. Installed in the toolkit for its lifetime.
#pragma once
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
  explicit RecordingMessages(MsgButton a = MsgButton::Ok) : answer(a) {}

  MsgButton Show(const std::string& text, MsgStyle style) override;

  std::vector<Shown> shown;
  MsgButton answer;
  std::vector<std::string> Texts() const;
  std::string Last() const { return shown.empty() ? std::string() : shown.back().text; }

 private:
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, this};
};
