#include "ui/gui/QtPrompts.h"

#include <QApplication>
#include <QPointer>

#include "app/gui/BusyWait.h"
#include "app/gui/QtMessageBox.h"
#include "editor/gui/RuleDialogFactory.h"
#include "ui/AskingTrust.h"
#include "ui/RuleDialogEditor.h"
#include "ui/UiPrompts.h"
#include "ui/gui/ConnectForm.h"
#include "ui/gui/HistoryForm.h"
#include "ui/gui/MasqListForm.h"
#include "ui/gui/OptionsForm.h"
#include "ui/gui/PacketTestForm.h"

namespace {
QPointer<QWidget>& DialogParent() {
  static QPointer<QWidget> parent;
  return parent;
}
}  // namespace

void SetDialogParent(QWidget* parent) { DialogParent() = parent; }

void InstallQtPrompts() {
  static ConnectForm host;
  static IdentityForm identity;
  static OptionsForm options;
  static MasqListForm masq;
  static PacketTestForm packetTest;
  static HistoryForm history;
  static CompareForm compare;
  static QtMessageBox messages;
  static BusyWait busy;
  static AskingTrust trust;
  // Windows that a test has put in place already stay.
  Toolkit& p = CurrentToolkit();
  if (!p.host) p.host = &host;
  if (!p.identity) p.identity = &identity;
  if (!p.options) p.options = &options;
  if (!p.masqList) p.masqList = &masq;
  if (!p.packetTest) p.packetTest = &packetTest;
  if (!p.history) p.history = &history;
  if (!p.compare) p.compare = &compare;
  if (!p.makeRuleEditor)
    p.makeRuleEditor = [](IRuleDialogOwner& owner) {
      return WrapRuleDialog(CreateRuleDialog(owner, DialogParent().data()));
    };
  if (p.messages == &SystemMessages()) p.messages = &messages;
  if (!p.wait) p.wait = &busy;
  if (!p.trust) p.trust = &trust;
  // Queued to the application object, whose thread runs the windows.
  if (!p.post)
    p.post = [](std::function<void()> f) {
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
    };
}
