/*
 * Builds the advanced-options window from template positions and keeps its four port texts. One
 * lambda lays out both port-range blocks, whose fields stay disabled until their check box is
 * ticked. Run shows the window modally, and OK and Cancel both end in done, which lets an accepted
 * result through only after ExchangeOnOk has copied the field texts into the strings.
 */
#include "editor/gui/CAdvancedDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/Messages.h"
#include "app/gui/ModalHook.h"
#include "editor/gui/TemplatePlacement.h"

namespace {
constexpr int kTemplateId = 175;
}

void TypedLengthEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Backspace, the arrow keys and Ctrl or Alt combinations do not count as printable, so they
  // still work in a full field.
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  // Selected text is subtracted because the typed character replaces it. With five characters and
  // none selected, 5 - 0 + 1 = 6 is over the limit of 5; with two selected, 5 - 2 + 1 = 4 passes.
  if (printable && text().size() - selectedText().size() + typed.size() > m_nMaxChars) {
    event->accept();  // the sixth character is not taken
    return;
  }
  QLineEdit::keyPressEvent(event);
}

CAdvancedDlg::CAdvancedDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplateId));
  setFont(DialogFont8());
  setWindowTitle(QStringLiteral("Advanced Options"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Dialog units are measured from the dialog's font, so setFont has to come before this.
  TemplatePlacement at(*this);
  setFixedSize(at.Size(306, 167));

  auto* notice = at.Place(new QLabel(QStringLiteral("STILL DEVELOPING. NOT FUNCTIONAL"), this),
                          140, 6, 159, 10);
  notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Positions are relative to top: for 20 the frame starts at 33, the fields at 47 and the labels
  // at 49. The two field pointers are returned through the reference parameters, the check box as
  // the result.
  auto block = [&](int id, int initialId, int lastId, int top, TypedLengthEdit*& initial,
                   TypedLengthEdit*& last) {
    auto* check = at.Place(new QCheckBox(QStringLiteral("Enable Source Port Range"), this), 14,
                           top, 130, 10, id);
    at.Place(new QGroupBox(QStringLiteral("Source Port Range"), this), 7, top + 13, 292, 34);
    at.Place(new QLabel(QStringLiteral("Initial port"), this), 18, top + 29, 42, 10);
    initial = at.Place(new TypedLengthEdit(kMaxChars, this), 62, top + 27, 40, 12, initialId);
    at.Place(new QLabel(QStringLiteral("Last port"), this), 130, top + 29, 38, 10);
    last = at.Place(new TypedLengthEdit(kMaxChars, this), 170, top + 27, 40, 12, lastId);
    initial->setEnabled(false);
    last->setEnabled(false);
    TypedLengthEdit* a = initial;
    TypedLengthEdit* b = last;
    // clicked is emitted for a user's click and not by setChecked, so ticking the box from code
    // would leave the fields as they are.
    connect(check, &QCheckBox::clicked, this, [check, a, b] {
      a->setEnabled(check->isChecked());
      b->setEnabled(check->isChecked());
    });
    return check;
  };
  m_sourceRange = block(1072, 1022, 1023, 20, m_initial1, m_last1);
  m_secondRange = block(1073, 1026, 1024, 74, m_initial2, m_last2);
  m_bidirectional =
      at.Place(new QCheckBox(QStringLiteral("Bidirectional Rule"), this), 14, 128, 100, 10, 1071);

  auto* ok = at.Place(new QPushButton(QStringLiteral("OK"), this), 190, 146, 50, 14, 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = at.Place(new QPushButton(QStringLiteral("Cancel"), this), 248, 146, 50, 14, 2);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The (empty) texts go into the fields when the dialog opens.
  m_last2->setText(m_strLast2);
  m_initial2->setText(m_strInitial2);
  m_last1->setText(m_strLast1);
  m_initial1->setText(m_strInitial1);
}

int CAdvancedDlg::Run() {
  ArmModalHook(*this);
  // The numbers are the ids of the OK and Cancel buttons.
  return exec() == QDialog::Accepted ? 1 : 2;
}

// Stops at the first text that is too long and puts the focus there. Fields earlier in the list
// have been stored by then: if m_last1 is refused, m_strLast2 and m_strInitial2 already hold their
// new texts.
bool CAdvancedDlg::ExchangeOnOk() {
  const std::pair<TypedLengthEdit*, QString*> fields[] = {
      {m_last2, &m_strLast2}, {m_initial2, &m_strInitial2}, {m_last1, &m_strLast1},
      {m_initial1, &m_strInitial1}};
  for (auto [field, text] : fields) {
    if (field->text().size() > kMaxChars) {
      ReportError(msg::kTooManyChars, std::to_string(kMaxChars), MsgStyle::Ok);
      field->setFocus();
      field->selectAll();
      return false;
    }
    *text = field->text();
  }
  return true;
}

// accept and reject both arrive here. Returning without calling QDialog::done keeps the window
// open and its modal loop running, so the user can correct the field; Cancel skips the check.
void CAdvancedDlg::done(int result) {
  if (result == QDialog::Accepted && !ExchangeOnOk()) return;
  QDialog::done(result);
}
