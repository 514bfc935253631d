// ReportError's window: a QMessageBox captioned "Corvane" with the icon,
// buttons and default button that the style names.
#pragma once
#include <QMessageBox>

#include "app/Toolkit.h"

class QtMessageBox : public IMessageBox {
 public:
  MsgButton Show(const std::string& text, MsgStyle style) override;
  // Sets up box as Show would (for tests of the layout).
  static void Configure(QMessageBox& box, const std::string& text, MsgStyle style);
};
