/*
 * Lays out the About box at fixed template coordinates and swaps two pictures in it. The
 * constructor creates both labels as children of the dialog and hides the second. A left double
 * click that reaches the dialog shows that one and hides the icon; nothing swaps them back, so
 * later double clicks change nothing.
 */
#include "desktop/gui/CAboutDlg.h"

#include "app/gui/Pictures.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

CAboutDlg::CAboutDlg(QWidget* parent)
    : TemplateDialog(kIdd, QStringLiteral("About Corvane"), 230, 68, SansSerif8(),
                     FrameStyle::kSystemMenu, parent) {
  m_icon = new QLabel(this);
  m_icon->setPixmap(LoadPicture(QStringLiteral(":/res/icon128.png")));
  Place(m_icon, 13, 12, 20, 20, kIdIcon);
  AddLabel(QStringLiteral("Corvane Version 1.3"), 50, 10, 119, 8);
  AddButton(1, QStringLiteral("OK"), 176, 6, 32, 14, true);
  m_picture = new QLabel(this);
  // The resource name is built from kBitmap: 174 gives about174.png.
  m_picture->setPixmap(QPixmap(QStringLiteral(":/res/about%1.png").arg(kBitmap)));
  m_picture->setFrameShape(QFrame::Box);
  m_picture->setAlignment(Qt::AlignCenter);
  Place(m_picture, 7, 10, 32, 42, kIdPicture);
  m_picture->hide();
  QLabel* credit = AddLabel(QStringLiteral("Firewall and masquerading\n"
                                           "administration for Linux gateways.\n"
                                           "Written by the Corvane team."),
                            49, 28, 122, 30);
  credit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_picture->show();
    m_icon->hide();
  }
  // Passed on for every button, so the base class still gets its turn.
  TemplateDialog::mouseDoubleClickEvent(event);
}
