/*
 * Asks for a packet's protocol, addresses and ports, starting from the values held by the dialog
 * object. The protocol decides whether the port fields can be edited. OK passes the texts to the
 * dialog object, whose answer either closes the window or names the field to correct.
 */
#include "ui/gui/PacketTestForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/gui/TemplateDialog.h"
#include "ui/CTestPacketDlg.h"

namespace {
// Borrowed pointers: the form is the parent of both fields and deletes them.
struct SideFields {
  QLineEdit* address;
  QLineEdit* port;
};

// A group with an address and a port, as the rule dialog's groups have them.
SideFields AddSide(TemplateDialog& form, const QString& title, int y, int addressId, int portId,
                   const std::string& address, const std::string& port) {
  // Everything inside is placed relative to y: for y = 26 the labels sit at 41, the fields at 39
  // and the group ends at 58, 4 units above the next group at 62.
  form.Place(new QGroupBox(title, &form), 7, y, 218, 32);
  form.AddLabel(QStringLiteral("Address:"), 14, y + 15, 30, 8);
  auto* a = new QLineEdit(QString::fromStdString(address), &form);
  a->setMaxLength(50);
  form.Place(a, 46, y + 13, 100, 12, addressId);
  form.AddLabel(QStringLiteral("Port:"), 156, y + 15, 18, 8);
  auto* p = new QLineEdit(QString::fromStdString(port), &form);
  // Five characters are enough for the highest port, 65535, but also admit 99999, so this is no
  // range check.
  p->setMaxLength(5);
  form.Place(p, 176, y + 13, 40, 12, portId);
  return {a, p};
}
}  // namespace

int PacketTestForm::Run(CTestPacketDlg& dlg) {
  TemplateDialog form(CTestPacketDlg::kIdd, QStringLiteral("Test a packet"), 232, 122,
                      TemplateDialog::SansSerif8(), FrameStyle::kNoSystemMenu,
                      QApplication::activeWindow());
  form.AddLabel(QStringLiteral("Transport protocol:"), 10, 11, 64, 8);
  auto* protocol = new QComboBox(&form);
  for (const std::string& p : CTestPacketDlg::Protocols()) protocol->addItem(QString::fromStdString(p));
  // Needs the items added first: a list that can't be edited ignores a text it doesn't hold, and
  // its first entry stays selected.
  protocol->setCurrentText(QString::fromStdString(dlg.m_protocol));
  form.Place(protocol, 76, 9, 60, 12, CTestPacketDlg::kIdProtocol);
  const SideFields src = AddSide(form, QStringLiteral("Source"), 26, CTestPacketDlg::kIdSrcAddress,
                                 CTestPacketDlg::kIdSrcPort, dlg.m_srcAddress, dlg.m_srcPort);
  const SideFields dst =
      AddSide(form, QStringLiteral("Destination"), 62, CTestPacketDlg::kIdDstAddress,
              CTestPacketDlg::kIdDstPort, dlg.m_dstAddress, dlg.m_dstPort);
  QPushButton* ok = form.AddButton(1, QStringLiteral("OK"), 40, 102, 50, 14, true);
  form.AddButton(2, QStringLiteral("Cancel"), 142, 102, 50, 14, false);

  // Only tcp and udp packets carry ports.
  auto portsFollowProtocol = [&] {
    const bool ports = CTestPacketDlg::ProtocolHasPorts(protocol->currentText().toStdString());
    // A disabled field keeps its text, and OK still passes that text on.
    src.port->setEnabled(ports);
    dst.port->setEnabled(ports);
  };
  // Sets the starting state by hand, because the protocol was chosen before the signal was
  // connected.
  portsFollowProtocol();
  QObject::connect(protocol, &QComboBox::currentIndexChanged, &form, portsFollowProtocol);

  // OK closes only when the packet is complete.
  QObject::disconnect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  QObject::connect(ok, &QPushButton::clicked, &form, [&] {
    // The result is 0 for an accepted packet, otherwise the id of a field, looked up as an object
    // name. An id that matches no line edit leaves the window open and the focus where it was.
    const int bad = dlg.OnOK(protocol->currentText().toStdString(), src.address->text().toStdString(),
                             src.port->text().toStdString(), dst.address->text().toStdString(),
                             dst.port->text().toStdString());
    if (bad == 0) {
      form.accept();
    } else if (auto* field = form.findChild<QLineEdit*>(QString::number(bad))) {
      field->setFocus();
      field->selectAll();
    }
  });
  src.address->setFocus();
  return form.Run();
}
