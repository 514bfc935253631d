/*
 * Builds the options window for one Run call, fills it from the dialog object and lets that
 * object's OnOK decide whether the window may close. The controls are children of the form and go
 * with it.
 */
#include "ui/gui/OptionsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/gui/TemplateDialog.h"
#include "ui/COptionsDlg.h"

int OptionsForm::Run(COptionsDlg& dlg) {
  TemplateDialog form(COptionsDlg::kIdd, QStringLiteral("Options"), 200, 98,
                      TemplateDialog::SansSerif8(), FrameStyle::kNoSystemMenu,
                      QApplication::activeWindow());
  QPushButton* ok = form.AddButton(1, QStringLiteral("OK"), 30, 70, 50, 14, true);
  form.AddButton(2, QStringLiteral("Cancel"), 120, 70, 50, 14, false);
  auto* resolve = new QCheckBox(QStringLiteral("Resolve addresses to names (use DNS)"), &form);
  form.Place(resolve, 23, 46, 141, 10, COptionsDlg::kIdResolve);
  form.AddLabel(QStringLiteral("Upgrade list every"), 23, 22, 58, 8);
  form.AddLabel(QStringLiteral("seconds"), 105, 22, 28, 8);
  auto* interval = new QLineEdit(&form);
  form.Place(interval, 83, 20, 22, 12, COptionsDlg::kIdInterval);

  resolve->setChecked(dlg.m_bResolveNames);
  interval->setText(QString::fromStdString(dlg.IntervalText()));
  // OK closes only when the values pass their checks.
  QObject::disconnect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  // Captures the locals by reference, which holds because they outlive the form.Run() call below.
  QObject::connect(ok, &QPushButton::clicked, &form, [&] {
    if (dlg.OnOK(resolve->isChecked(), interval->text().toStdString())) {
      form.accept();
    } else {
      // A refusal leaves the window open with the whole interval selected, so that typing replaces
      // it.
      interval->setFocus();
      interval->selectAll();
    }
  });
  return form.Run();
}
