/*
 * Prints each message and answers it without reading input; without --yes, a question with a
 * Cancel button gets Cancel, otherwise No.
 */
#include "cli/TerminalMessages.h"

MsgButton TerminalMessages::Show(const std::string& text, MsgStyle style) {
  m_err << text << std::endl;
  switch (style) {
    case MsgStyle::Ok:
    case MsgStyle::OkStop:
    case MsgStyle::OkInfo:
      return MsgButton::Ok;
    case MsgStyle::YesNoCancelQuestion:
      return m_yes ? MsgButton::Yes : MsgButton::Cancel;
    case MsgStyle::YesNoInfoDefaultNo:
      break;
  }
  return m_yes ? MsgButton::Yes : MsgButton::No;
}
