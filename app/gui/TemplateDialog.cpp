/*
 * Builds fixed-size dialogs from coordinates in dialog units and runs them modally. The
 * constructor settles the unit scale from the font and the screen, and Place converts every
 * position through it. Controls are added first; Run then widens labels that are too narrow, arms
 * the modal hook and enters the modal loop.
 */
#include "app/gui/TemplateDialog.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>

#include "app/gui/ModalHook.h"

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

namespace {
// What a window manager's frame takes beside a dialog, about.
constexpr int kFrameAllowance = 16;
// Narrower than this the texts no longer fit their controls.
constexpr double kLeastScale = 0.6;

// Without a screen the result is about a million pixels, in effect no limit.
int AvailableWidth(const QWidget* parent) {
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().width() - kFrameAllowance : 1 << 20;
}
}  // namespace

TemplateDialog::TemplateDialog(int id, const QString& title, int widthDu, int heightDu,
                               const QFont& font, FrameStyle style, QWidget* parent)
    : QDialog(parent),
      // The template's layout where it fits the screen, else narrowed to fit.
      m_du(font, DialogUnits(font).ScaleToFit(widthDu, AvailableWidth(parent), kLeastScale)) {
  setObjectName(QString::number(id));
  setFont(font);
  setWindowTitle(title);
  // CustomizeWindowHint drops the default title bar buttons, so the close box appears only when it
  // is added for kSystemMenu.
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

// Ids 1 and 2 close the dialog as accepted and rejected; a button with another id does nothing
// until the caller connects it.
QPushButton* TemplateDialog::AddButton(int id, const QString& text, int x, int y, int width,
                                       int height, bool isDefault) {
  auto* b = new QPushButton(text, this);
  Place(b, x, y, width, height, id);
  b->setDefault(isDefault);
  // Buttons in a dialog are auto-default unless told otherwise, and would take over Enter when
  // focused.
  b->setAutoDefault(isDefault);
  if (id == 1) connect(b, &QPushButton::clicked, this, &QDialog::accept);
  if (id == 2) connect(b, &QPushButton::clicked, this, &QDialog::reject);
  return b;
}

void TemplateDialog::FitLabels() {
  const QList<QLabel*> labels = findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  auto isFree = [&](const QRect& r, const QWidget* self) {
    if (!rect().contains(r)) return false;
    // Asks isHidden, not isVisible: before the dialog is shown no child is visible yet, and every
    // neighbour would be overlooked.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w != self && !w->isHidden() && w->geometry().intersects(r)) return false;
    return true;
  };
  for (QLabel* label : labels) {
    if (label->wordWrap() || label->text().contains(QLatin1Char('\n'))) continue;
    const int extra = label->sizeHint().width() - label->width();
    if (extra <= 0) continue;
    // This font may be wider than the one the layout was made for: grow
    // into free room on the right, else on the left.
    const QRect right = label->geometry().adjusted(0, 0, extra, 0);
    // A label at x 30, 100 wide, whose text needs 120, either keeps x 30 and grows to 120 or
    // starts at 10. With no room on either side it stays as it is.
    const QRect left = label->geometry().adjusted(-extra, 0, 0, 0);
    if (isFree(right, label))
      label->setGeometry(right);
    else if (isFree(left, label))
      label->setGeometry(left);
  }
}

int TemplateDialog::Run() {
  FitLabels();
  ArmModalHook(*this);
  // The results match the button ids 1 and 2; Escape and the close box count as 2.
  return exec() == QDialog::Accepted ? 1 : 2;
}
