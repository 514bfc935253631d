// Counts the messages shown while it lives (and still shows them), so a
// caller can tell a failure that was reported from one that was silent.
#pragma once
#include "app/Toolkit.h"

class MessageCounter : public IMessageBox {
 public:
  MessageCounter() : m_previous(CurrentToolkit().messages) { CurrentToolkit().messages = this; }
  ~MessageCounter() override { CurrentToolkit().messages = m_previous; }
  MessageCounter(const MessageCounter&) = delete;
  MessageCounter& operator=(const MessageCounter&) = delete;

  MsgButton Show(const std::string& text, MsgStyle style) override {
    ++m_count;
    return m_previous->Show(text, style);
  }
  int Count() const { return m_count; }

 private:
  IMessageBox* m_previous;
  int m_count = 0;
};
