/*
 * Builds the rule dialog's window from Qt widgets at the template's positions and runs it modally.
 * The constructor ties the fields and choosers to the control objects of a CAddRuleDlg and records
 * controls by id. Clicks go to that object, and ShowControl, EnableControl and SetCheck change the
 * widgets by the same ids.
 */
#include "editor/gui/RuleDialogWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "app/gui/ModalHook.h"
#include "editor/gui/CAdvancedDlg.h"
#include "editor/gui/TemplatePlacement.h"
#include "controls/gui/ChooserWidget.h"
#include "controls/gui/EditWidget.h"

namespace {
constexpr int kTemplateId = 138;
// In dialog units, like the positions below; TemplatePlacement converts them by the dialog's font.
constexpr int kWidth = 332, kHeight = 191;
}  // namespace

// Id 0 marks a control that is placed but not recorded, so Control cannot find it. A second
// control with the same id would replace the first in the map.
template <class W>
W* RuleDialogWindow::Add(W* w, int x, int y, int width, int height, int id) {
  TemplatePlacement(*this).Place(w, x, y, width, height, id);
  if (id != 0) m_controls[id] = w;
  return w;
}

RuleDialogWindow::RuleDialogWindow(CAddRuleDlg& dlg, QWidget* parent)
    : QDialog(parent), m_dlg(dlg) {
  setObjectName(QString::number(kTemplateId));
  // Must come before the first placement: each TemplatePlacement measures its units from the font
  // the dialog has at that moment.
  setFont(DialogFont8());
  setWindowTitle(QString::fromUtf8(CAddRuleDlg::kTitle));
  // A modal frame with a caption and no system menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(TemplatePlacement(*this).Size(kWidth, kHeight));

  // Qt's default tab order follows the order in which the widgets are created, so moving these
  // calls changes how the keyboard walks through the dialog.
  BuildGroup(ruledlg::kSource, dlg.m_src, QStringLiteral("Source"), 4);
  BuildGroup(ruledlg::kDestination, dlg.m_dst, QStringLiteral("Destination"), 64);

  Add(new QGroupBox(QStringLiteral("Action to perform"), this), 7, 124, 155, 36);
  Add(new ChooserWidget(dlg.m_action, ruledlg::kAction, false, true, this), 15, 139, 139, 13,
      ruledlg::kAction);
  Add(new QGroupBox(QStringLiteral("Transport protocol"), this), 170, 124, 155, 36);
  auto* protocol = Add(new ChooserWidget(dlg.m_protocol, ruledlg::kProtocol, false, true, this),
                       178, 139, 139, 13, ruledlg::kProtocol);
  for (const char* item : CAddRuleDlg::kProtocolItems) protocol->AddString(item);
  protocol->SetCurSel(-1);
  // QComboBox emits activated only for a choice by the user, so a selection set from code does not
  // call OnProtocolChange.
  connect(protocol, &QComboBox::activated, this, [this] { m_dlg.OnProtocolChange(); });

  auto* ok = Add(new QPushButton(QStringLiteral("OK"), this), 86, 169, 50, 14, ruledlg::kOk);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* advanced = Add(new QPushButton(QStringLiteral("Advanced"), this), 141, 169, 50, 14,
                       ruledlg::kAdvanced);
  // Without this the button would become the default while it has the focus, and Enter would press
  // it instead of OK.
  advanced->setAutoDefault(false);
  connect(advanced, &QPushButton::clicked, this, [this] { m_dlg.OnClicked(ruledlg::kAdvanced); });
  auto* cancel =
      Add(new QPushButton(QStringLiteral("Cancel"), this), 196, 169, 50, 14, ruledlg::kCancel);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Both groups share this layout and differ only in ids, title and top: a top of 4 puts the rows at
// 18 and 39, a top of 64 at 78 and 99.
void RuleDialogWindow::BuildGroup(const ruledlg::GroupIds& ids, RuleFormSide& side,
                                  const QString& title, int top) {
  Add(new QGroupBox(title, this), 7, top, 318, 56);
  auto radio = [this](int id, const char* label, int x, int y, int width) {
    auto* r = Add(new QRadioButton(QString::fromUtf8(label), this), x, y, width, 10, id);
    // Each radio is its own group: only the dialog's logic sets check marks.
    r->setAutoExclusive(false);
    // Qt emits clicked for a click but not for setChecked, so SetCheck does not lead back into
    // OnClicked.
    connect(r, &QRadioButton::clicked, this, [this, id] { m_dlg.OnClicked(id); });
  };
  // Each step of 24 is a field of 19 and a dot of 5, so x = 56 gives fields at 56, 80, 104 and
  // 128. Without dotIds the dots get id 0 and cannot be shown or hidden later.
  auto octets = [this](std::array<CMyEdit, 4>& fields, const std::array<int, 4>& fieldIds,
                       const int* dotIds, int x, int y) {
    for (size_t i = 0; i < 4; ++i) {
      const int fx = x + 24 * static_cast<int>(i);
      Add(new EditWidget(fields[i], fieldIds[i], this), fx, y, 19, 12, fieldIds[i]);
      if (i < 3) {
        auto* dot = new QLabel(QStringLiteral("."), this);
        dot->setAlignment(Qt::AlignCenter);
        Add(dot, fx + 19, y + 2, 5, 10, dotIds ? dotIds[i] : 0);
      }
    }
  };

  const int row1 = top + 14, row2 = top + 35;
  radio(ids.addressRadio, "Address:", 14, row1 + 1, 40);
  octets(side.address, ids.address, nullptr, 56, row1);
  Add(new QLabel(QStringLiteral("Service:"), this), 160, row1 + 2, 30, 10);
  Add(new ChooserWidget(side.service, ids.service, true, true, this), 192, row1, 126, 13,
      ids.service);

  Add(new QLabel(QStringLiteral("Class:"), this), 14, row2 + 1, 23, 10, ids.classLabel);
  radio(ids.classA, "A ", 38, row2, 21);
  radio(ids.classB, "B ", 60, row2, 21);
  radio(ids.classC, "C ", 82, row2, 21);
  radio(ids.host, "Host ", 104, row2, 30);
  // One and the same place: the host-name set or the netmask set.
  radio(ids.hostNameRadio, "Hostname:", 138, row2, 53);
  Add(new EditWidget(side.hostName, ids.hostNameField, this), 192, row2 - 1, 126, 12,
      ids.hostNameField);
  radio(ids.netmaskRadio, " Netmask", 138, row2, 53);
  // The mask's dots have ids because they lie over the host-name field and must be hidden along
  // with the mask fields.
  octets(side.mask, ids.mask, ids.maskDots.data(), 192, row2 - 1);
}

QWidget* RuleDialogWindow::Control(int id) const {
  const auto it = m_controls.find(id);
  return it != m_controls.end() ? it->second : nullptr;
}

void RuleDialogWindow::ShowControl(int id, bool show) {
  if (QWidget* w = Control(id)) w->setVisible(show);
}

void RuleDialogWindow::EnableControl(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

void RuleDialogWindow::SetCheck(int id, bool checked) {
  // The cast gives null both for an unknown id and for a control that is not a button; either way
  // the call does nothing.
  if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(checked);
}

DialogResult QtRuleDialogFrame::RunModal(CAddRuleDlg& dlg) {
  auto window = std::make_unique<RuleDialogWindow>(dlg, m_parent);
  // Needs the finished window, since it works on controls by id.
  dlg.OnInitDialog(*window);
  // exec blocks until the dialog closes, so the hook has to be armed before it.
  ArmModalHook(*window);
  const int result = window->exec();
  // Destroying the window leaves every control's text in its control object.
  window.reset();
  // Closing by Escape rejects the dialog too and so counts as Cancel.
  return result == QDialog::Accepted ? DialogResult::Ok : DialogResult::Cancel;
}

void QtRuleDialogFrame::RunAdvanced() {
  // Opens over whichever modal window is active, the rule dialog.
  CAdvancedDlg advanced(QApplication::activeModalWidget());
  advanced.Run();
}
