// Message boxes for the command line: the bare catalogue text on standard
// error. A question is answered Yes only when the user gave --yes.
#pragma once
#include <ostream>

#include "app/Toolkit.h"

class TerminalMessages : public IMessageBox {
 public:
  TerminalMessages(std::ostream& err, bool answerYes) : m_err(err), m_yes(answerYes) {}
  MsgButton Show(const std::string& text, MsgStyle style) override;

 private:
  std::ostream& m_err;
  bool m_yes;
};
