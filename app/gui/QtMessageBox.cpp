#include "app/gui/QtMessageBox.h"

#include <QApplication>

#include "app/Messages.h"
#include "app/gui/ModalHook.h"

void QtMessageBox::Configure(QMessageBox& box, const std::string& text, MsgStyle style) {
  box.setObjectName(QStringLiteral("ReportError"));
  box.setWindowTitle(QString::fromStdString(LoadString(msg::kAppName)));
  // Texts carry names from outside (host names, documents, the gateway): a
  // tag among them must show as typed, not restyle the box (Qt guesses rich
  // text from a tag in the first line otherwise).
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  switch (style) {
    case MsgStyle::Ok:  // no icon named: the exclamation mark is added
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgStyle::OkStop:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgStyle::OkInfo:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgStyle::YesNoCancelQuestion:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case MsgStyle::YesNoInfoDefaultNo:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      break;
  }
}

MsgButton QtMessageBox::Show(const std::string& text, MsgStyle style) {
  QMessageBox box(QApplication::activeWindow());
  Configure(box, text, style);
  ArmModalHook(box);
  box.exec();
  // clickedButton is null when the box ended without a button, for instance when code closed it.
  // standardButton then gives NoButton and the default branch answers: Ok for the styles with only
  // an OK button, otherwise Cancel. The Cancel button itself takes that branch too.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return MsgButton::Ok;
    case QMessageBox::Yes:
      return MsgButton::Yes;
    case QMessageBox::No:
      return MsgButton::No;
    default:
      return style == MsgStyle::Ok || style == MsgStyle::OkStop ? MsgButton::Ok
                                                                 : MsgButton::Cancel;
  }
}
