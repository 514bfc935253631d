// Counts the messages shown while it lives (and still shows them), so a
// caller can tell a failure that was reported from one that was silent.
#pragma once
#include "app/ScopedHook.h"
#include "app/Toolkit.h"

class MessageCounter : public IMessageBox {
 public:
  MsgButton Show(const std::string& text, MsgStyle style) override {
    ++m_count;
    return m_installed.Previous()->Show(text, style);
  }
  int Count() const { return m_count; }

 private:
  ScopedHook<IMessageBox*> m_installed{CurrentToolkit().messages, this};
  int m_count = 0;
};
