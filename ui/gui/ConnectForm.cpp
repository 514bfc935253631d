/*
 * Builds the modal windows that ask for the host and for the user's identity. Each shows the
 * caller's current values and limits their length. The arguments are written back only after OK,
 * so Cancel leaves them as they were.
 */
#include "ui/gui/ConnectForm.h"

#include <QApplication>
#include <QLineEdit>

#include "app/gui/TemplateDialog.h"

namespace {
QLineEdit* AddEdit(TemplateDialog& dlg, int id, int maxChars, const std::string& text, int x,
                   int y) {
  auto* edit = new QLineEdit(QString::fromStdString(text), &dlg);
  // Qt also cuts a text already in the field to this length, so an overlong initial value is shown
  // shortened.
  edit->setMaxLength(maxChars);
  dlg.Place(edit, x, y, 120, 13, id);
  return edit;
}
}  // namespace

bool ConnectForm::AskHost(std::string& host) {
  TemplateDialog dlg(kIdd, QStringLiteral("Connect to"), 222, 79, TemplateDialog::SansSerif8(),
                     FrameStyle::kSystemMenu, QApplication::activeWindow());
  dlg.AddLabel(QStringLiteral("Host Name:"), 18, 20, 58, 8);
  QLineEdit* edit = AddEdit(dlg, kIdHost, static_cast<int>(CConnectDlg::kMaxHost), host, 80, 18);
  dlg.AddButton(1, QStringLiteral("OK"), 40, 52, 50, 14, true);
  dlg.AddButton(2, QStringLiteral("Cancel"), 132, 52, 50, 14, false);
  edit->setFocus();
  // 1 is the OK button's id; with another result host is left untouched.
  if (dlg.Run() != 1) return false;
  host = edit->text().toStdString();
  return true;
}

bool IdentityForm::AskIdentity(std::string& user, std::string& password) {
  TemplateDialog dlg(kIdd, QStringLiteral("Identification"), 222, 95,
                     TemplateDialog::SansSerif8(), FrameStyle::kSystemMenu,
                     QApplication::activeWindow());
  dlg.AddLabel(QStringLiteral("Username:"), 18, 20, 58, 8);
  QLineEdit* userEdit =
      AddEdit(dlg, kIdUser, static_cast<int>(CIdentityDlg::kMaxUser), user, 80, 18);
  dlg.AddLabel(QStringLiteral("Password:"), 18, 42, 58, 8);
  QLineEdit* passwordEdit =
      AddEdit(dlg, kIdPassword, static_cast<int>(CIdentityDlg::kMaxPassword), password, 80, 40);
  passwordEdit->setEchoMode(QLineEdit::Password);
  dlg.AddButton(1, QStringLiteral("OK"), 40, 68, 50, 14, true);
  dlg.AddButton(2, QStringLiteral("Cancel"), 132, 68, 50, 14, false);
  userEdit->setFocus();
  // The result is kept rather than returned at once, so that the password field is emptied on both
  // paths.
  const bool ok = dlg.Run() == 1;
  if (ok) {
    user = userEdit->text().toStdString();
    password = passwordEdit->text().toStdString();
  }
  // Has to follow the copy above, or the caller would receive an empty password.
  passwordEdit->clear();
  return ok;
}
