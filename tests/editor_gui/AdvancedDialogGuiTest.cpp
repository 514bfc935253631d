/*
 * Runs the dialog with template id 175 through its modal loop. Each test queues a step in
 * ModalSteps and then calls Run; the step clicks and types from inside that call, so its checks
 * have already been made when Run returns. The step must be queued first, because a dialog that
 * finds none is rejected and fails the test. Run gives back the id of the button that closed the
 * dialog, 1 or 2 here.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "GuiDriver.h"
#include "app/gui/DialogUnits.h"
#include "editor/gui/CAdvancedDlg.h"
#include "editor/gui/TemplatePlacement.h"
#include "support/RecordingMessages.h"

namespace {
class AdvancedDialogGui : public ::testing::Test {
 protected:
  RecordingMessages messages;
  ModalSteps modal;
};

TEST_F(AdvancedDialogGui, OpensEmptyWithBothRangesDisabled) {
  // Each pass builds a new CAdvancedDlg, so the second one shows whether the ticks and the "12"
  // left by the first leak into a later dialog.
  for (int opening = 0; opening < 2; ++opening) {
    modal.Then("175", [](QDialog& a) {
      EXPECT_EQ(a.windowTitle().toStdString(), "Advanced Options");
      const DialogUnits du(DialogFont8());
      EXPECT_EQ(a.size(), QSize(du.X(306), du.Y(167)));
      for (int id : {1072, 1073, 1071}) EXPECT_FALSE(Control<QCheckBox>(a, id)->isChecked());
      for (int id : {1022, 1023, 1026, 1024}) {
        EXPECT_EQ(Text(a, id), "");
        EXPECT_FALSE(Control(a, id)->isEnabled());
      }
      EXPECT_EQ(Control<QCheckBox>(a, 1072)->text(), Control<QCheckBox>(a, 1073)->text());
      EXPECT_EQ(Control<QCheckBox>(a, 1073)->text().toStdString(), "Enable Source Port Range");
      bool notice = false;
      for (auto* l : a.findChildren<QLabel*>())
        notice = notice || l->text() == "STILL DEVELOPING. NOT FUNCTIONAL";
      EXPECT_TRUE(notice);
      // Leave something behind that the next opening must not show.
      Click(a, 1072);
      Click(a, 1071);
      QTest::keyClicks(Control(a, 1022), "12");
      Click(a, 1);
    });
    CAdvancedDlg dlg;
    EXPECT_EQ(dlg.Run(), 1);
  }
}

TEST_F(AdvancedDialogGui, EachCheckBoxEnablesItsOwnFields) {
  modal.Then("175", [](QDialog& a) {
    Click(a, 1072);
    EXPECT_TRUE(Control(a, 1022)->isEnabled());
    EXPECT_TRUE(Control(a, 1023)->isEnabled());
    EXPECT_FALSE(Control(a, 1026)->isEnabled());
    EXPECT_FALSE(Control(a, 1024)->isEnabled());
    QTest::keyClicks(Control(a, 1023), "80");
    Click(a, 1073);
    EXPECT_TRUE(Control(a, 1026)->isEnabled());
    EXPECT_TRUE(Control(a, 1024)->isEnabled());
    Click(a, 1072);
    EXPECT_FALSE(Control(a, 1022)->isEnabled());
    EXPECT_FALSE(Control(a, 1023)->isEnabled());
    EXPECT_EQ(Text(a, 1023), "80");  // kept while disabled
    EXPECT_TRUE(Control(a, 1026)->isEnabled());
    Click(a, 2);
  });
  CAdvancedDlg dlg;
  EXPECT_EQ(dlg.Run(), 2);
}

TEST_F(AdvancedDialogGui, AtMostFiveCharactersCanBeTypedLongerTextIsRefusedOnOk) {
  modal.Then("175", [this](QDialog& a) {
    Click(a, 1073);
    QTest::keyClicks(Control(a, 1026), "1234567");
    EXPECT_EQ(Text(a, 1026), "12345");
    // setText gets past the limit that stops typing at five, so all seven characters are in the
    // field and only the check on OK can refuse them. The dialog then stays open with the focus on
    // the field at fault.
    Control<QLineEdit>(a, 1024)->setText("6553599");  // as a paste would
    Click(a, 1);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Please enter no more than 5 characters."});
    EXPECT_TRUE(a.isVisible());
    EXPECT_EQ(a.focusWidget(), Control(a, 1024));
    Control<QLineEdit>(a, 1024)->setText("65535");
    Click(a, 1);
    EXPECT_FALSE(a.isVisible());
  });
  CAdvancedDlg dlg;
  EXPECT_EQ(dlg.Run(), 1);
  // Still one message: the second OK, with exactly five characters, passed without another.
  EXPECT_EQ(messages.Messages().size(), 1u);
}
}  // namespace
