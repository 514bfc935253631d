// The Qt windows of the connect, identity and options dialogs, driven
// through the modal hook and found by their ids.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "support/RecordingMessages.h"
#include "app/ScopedHook.h"
#include "app/gui/ModalHook.h"
#include "ui/COptionsDlg.h"
#include "ui/gui/ConnectForm.h"
#include "ui/gui/OptionsForm.h"

namespace {
// Qt's findChild searches all descendants for an object name equal to the decimal id, so 1010
// finds "1010". It returns null when no child has both that name and type T.
template <class T>
T* ById(QWidget& w, int id) {
  return w.findChild<T*>(QString::number(id));
}

// No hook outside the test that sets one.
struct HookReset : ScopedHook<ModalHook> {
  HookReset() : ScopedHook(InstalledModalHook(), {}) {}
};
}  // namespace

TEST(ConnectWindow, TypedHostComesBackOnOk) {
  HookReset reset;
  ConnectForm form;
  // The hook has to be in place before AskHost, since it plays the user while that call is still
  // running.
  SetModalHook([](QDialog& d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("133"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Connect to"));
    QLineEdit* edit = ById<QLineEdit>(d, 1010);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 30);
    edit->setText(QStringLiteral("gateway"));
    ById<QPushButton>(d, 1)->click();
  });
  std::string host;
  EXPECT_TRUE(form.AskHost(host));
  EXPECT_EQ(host, "gateway");
  // This hook replaces the first one and presses button 2 instead of 1; the call must then return
  // false and leave the caller's string as it was.
  SetModalHook([](QDialog& d) { ById<QPushButton>(d, 2)->click(); });
  std::string kept = "kept";
  EXPECT_FALSE(form.AskHost(kept));
  EXPECT_EQ(kept, "kept");
}

TEST(IdentityWindow, PasswordIsHiddenAndLimited) {
  HookReset reset;
  IdentityForm form;
  SetModalHook([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Identification"));
    QLineEdit* user = ById<QLineEdit>(d, 1011);
    QLineEdit* password = ById<QLineEdit>(d, 1013);
    // A failed ASSERT here leaves only the lambda; the test body carries on after it.
    ASSERT_TRUE(user && password);
    // The caller's user name goes in as the starting text and is overwritten with the typed one on
    // OK.
    EXPECT_EQ(user->text(), QStringLiteral("old"));
    EXPECT_EQ(user->maxLength(), 30);
    EXPECT_EQ(password->maxLength(), 128);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    user->setText(QStringLiteral("admin"));
    password->setText(QStringLiteral("secret"));
    ById<QPushButton>(d, 1)->click();
  });
  std::string user = "old", password;
  EXPECT_TRUE(form.AskIdentity(user, password));
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(password, "secret");
}

TEST(OptionsWindow, OkStaysOpenUntilTheValuesPass) {
  HookReset reset;
  RecordingMessages messages{RecordingMessages::Cautious{}};
  OptionsForm form;
  COptionsDlg dlg;
  int rounds = 0;
  SetModalHook([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("139"));
    QLineEdit* interval = ById<QLineEdit>(d, 1022);
    QCheckBox* resolve = ById<QCheckBox>(d, 1065);
    ASSERT_TRUE(interval && resolve);
    EXPECT_EQ(interval->text(), QStringLiteral("30"));
    EXPECT_FALSE(resolve->isChecked());
    resolve->setChecked(true);
    interval->setText(QStringLiteral("5"));
    // click() runs its handlers before returning, so 5, below the minimum of 10, has already been
    // refused when the next line checks the window.
    ById<QPushButton>(d, 1)->click();
    EXPECT_TRUE(d.isVisible());  // refused, still open
    // Stays 0 if the ASSERT above ends the hook early, which the check after Run would show.
    rounds = 1;
    // The spaces around the number are accepted: the dialog ends up with 45.
    interval->setText(QStringLiteral(" 45 "));
    ById<QPushButton>(d, 1)->click();
  });
  EXPECT_EQ(form.Run(dlg), 1);
  EXPECT_EQ(rounds, 1);
  // Exactly one message: the 5 caused it, and " 45 " added none.
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"Please enter an integer between 10 and 3600."});
  EXPECT_EQ(dlg.GetInterval(), 45u);
  EXPECT_TRUE(dlg.GetResolveNames());
}
