/*
 * Connects the toolkit-independent prompt, form and toolkit tables to their Qt implementations.
 * Entries already set are kept, so anything installed beforehand takes precedence and a repeated
 * call replaces nothing.
 */
#include "ui/gui/QtPrompts.h"

#include <QApplication>
#include <QPointer>

#include "app/gui/BusyWait.h"
#include "app/gui/QtMessageBox.h"
#include "editor/gui/RuleDialogFactory.h"
#include "link/LinkPrompts.h"
#include "ui/AskingTrust.h"
#include "ui/RuleDialogEditor.h"
#include "ui/UiPrompts.h"
#include "ui/gui/ConnectForm.h"
#include "ui/gui/HistoryForm.h"
#include "ui/gui/MasqListForm.h"
#include "ui/gui/OptionsForm.h"
#include "ui/gui/PacketTestForm.h"

namespace {
// A QPointer turns null when its widget is destroyed, so a later rule dialog gets no parent rather
// than a dangling one.
QPointer<QWidget>& DialogParent() {
  static QPointer<QWidget> parent;
  return parent;
}
}  // namespace

void SetDialogParent(QWidget* parent) { DialogParent() = parent; }

// The objects are function-local statics because the tables keep plain pointers to them after this
// returns.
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
  LinkPrompts& l = CurrentLinkPrompts();
  if (!l.host) l.host = &host;
  if (!l.identity) l.identity = &identity;
  if (!l.trust) l.trust = &trust;
  UiForms& u = CurrentUiForms();
  if (!u.options) u.options = &options;
  if (!u.masqList) u.masqList = &masq;
  if (!u.packetTest) u.packetTest = &packetTest;
  if (!u.history) u.history = &history;
  if (!u.compare) u.compare = &compare;
  if (!u.makeRuleEditor)
    u.makeRuleEditor = [](IRuleDialogOwner& owner) {
      // The parent is looked up each time an editor is made, so SetDialogParent may be called
      // after the installation.
      return WrapRuleDialog(CreateRuleDialog(owner, DialogParent().data()));
    };
  Toolkit& p = CurrentToolkit();
  // Compared with SystemMessages() rather than null, so only that message box is replaced.
  if (p.messages == &SystemMessages()) p.messages = &messages;
  if (!p.wait) p.wait = &busy;
  // Queued to the application object, whose thread runs the windows.
  if (!p.post)
    p.post = [](std::function<void()> f) {
      // Without an application object the function is dropped and does not run.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
    };
}
