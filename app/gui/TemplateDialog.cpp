#include "app/gui/TemplateDialog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

#include "editor/gui/ModalHook.h"

QFont TemplateDialog::SansSerif8() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSize(8);
  return f;
}

QFont TemplateDialog::Arial10() {
  QFont f(QStringLiteral("Arial"), 10);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

TemplateDialog::TemplateDialog(int id, const QString& title, int widthDu, int heightDu,
                               const QFont& font, FrameStyle style, QWidget* parent)
    : QDialog(parent), m_du(font) {
  setObjectName(QString::number(id));
  setFont(font);
  setWindowTitle(title);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style == FrameStyle::kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  setFixedSize(m_du.X(widthDu), m_du.Y(heightDu));
}

void TemplateDialog::Place(QWidget* w, int x, int y, int width, int height, int id) {
  if (id != 0) w->setObjectName(QString::number(id));
  w->setGeometry(m_du.Rect(x, y, width, height));
}

QLabel* TemplateDialog::AddLabel(const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, this);
  Place(label, x, y, width, height);
  return label;
}

QPushButton* TemplateDialog::AddButton(int id, const QString& text, int x, int y, int width,
                                       int height, bool isDefault) {
  auto* b = new QPushButton(text, this);
  Place(b, x, y, width, height, id);
  b->setDefault(isDefault);
  b->setAutoDefault(isDefault);
  if (id == 1) connect(b, &QPushButton::clicked, this, &QDialog::accept);
  if (id == 2) connect(b, &QPushButton::clicked, this, &QDialog::reject);
  return b;
}

int TemplateDialog::Run() {
  ArmModalHook(*this);
  return exec() == QDialog::Accepted ? 1 : 2;
}
