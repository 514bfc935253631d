/*
 * Checks the hand-over between control objects, which outlive a window, and the Qt widgets that
 * show them. A widget is built on a control object, the test changes either side, and destroying
 * the widget writes its text back, where GetText finds it. The destruction order therefore
 * matters, and the widgets must also cope with the control object going first.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "controls/gui/ChooserWidget.h"
#include "controls/gui/EditWidget.h"
#include "controls/gui/HeadingWidget.h"

namespace {
TEST(ChooserWidget, KeepsTheSelectedItemOrTheTypedTextWhenDestroyed) {
  CMyComboBox kept;
  auto w = std::make_unique<ChooserWidget>(kept, 1003, true, true);
  EXPECT_EQ(w->objectName(), "1003");
  for (const char* s : {"www", "All", "ftp", "Domain"}) kept.AddString(s);
  EXPECT_EQ(kept.Items(), (std::vector<std::string>{"All", "Domain", "ftp", "www"}));
  EXPECT_EQ(kept.GetCurSel(), -1);  // adding selects nothing by itself
  // The match ignores case: "DO" finds "Domain", which is at index 1 of the sorted list.
  EXPECT_EQ(kept.SelectStartingWith("DO"), 1);
  w.reset();
  EXPECT_EQ(kept.GetText(), "Domain");

  w = std::make_unique<ChooserWidget>(kept, 1003, true, true);
  kept.AddString("ftp");
  kept.SetCurSel(0);
  QTest::keyClicks(w->lineEdit(), "p");  // "ftpp" is no item
  EXPECT_EQ(kept.GetCurSel(), -1);
  w.reset();
  EXPECT_EQ(kept.GetText(), "ftpp");

  w = std::make_unique<ChooserWidget>(kept, 1003, true, true);
  kept.AddString("All");
  EXPECT_TRUE(kept.ShowOwnText("8080"));
  // A search that finds nothing returns -1 and leaves the shown "8080" alone.
  EXPECT_EQ(kept.SelectStartingWith("x"), -1);
  EXPECT_EQ(w->currentText().toStdString(), "8080");
  w.reset();
  EXPECT_EQ(kept.GetText(), "8080");
}

TEST(ChooserWidget, ADropDownListWithoutSelectionKeepsNothing) {
  CMyComboBox kept;
  kept.SetText("old");
  auto w = std::make_unique<ChooserWidget>(kept, 1045, false, true);
  for (const char* s : {"reject", "accept"}) kept.AddString(s);
  // No item matches and this kind of chooser takes no typed text, so destroying it replaces "old"
  // with an empty text.
  EXPECT_EQ(kept.SelectStartingWith("convert"), -1);
  w.reset();
  EXPECT_EQ(kept.GetText(), "");
}

TEST(KeptWidgets, AControlObjectThatGoesFirstIsNotCalledBack) {
  auto combo = std::make_unique<CMyComboBox>();
  auto edit = std::make_unique<CMyEdit>();
  ChooserWidget chooser(*combo, 1003, true, true);
  EditWidget field(*edit, 1023);
  // The widgets are still alive here and are destroyed at the end of the test, when a pointer left
  // to either object would dangle.
  combo.reset();
  edit.reset();
  EXPECT_EQ(chooser.Kept(), nullptr);
  EXPECT_EQ(field.Kept(), nullptr);
}

TEST(EditWidget, KeepsAtMostMaxCharsWhenDestroyed) {
  CMyEdit kept;
  auto w = std::make_unique<EditWidget>(kept, 1023);
  EXPECT_EQ(w->objectName(), "1023");
  kept.SetText("42");
  kept.ShowText();
  EXPECT_EQ(w->text(), "42");
  w->setText("123456789");
  w.reset();
  EXPECT_EQ(kept.GetText(), "12345");
}

TEST(HeadingWidget, IsReadOnlyAndKeepsItsFirstLine) {
  CMyEdit kept;
  // A fresh CMyEdit keeps five characters, as the EditWidget test shows; 200 leaves room for the
  // 22 of this heading.
  kept.m_nMaxChars = 200;
  auto w = std::make_unique<HeadingWidget>(kept, 1022);
  EXPECT_TRUE(w->isReadOnly());
  w->SetTabStops({40, 120, 200});
  kept.SetText("Action\tProtocol\tSource");
  kept.ShowText();
  EXPECT_EQ(w->toPlainText(), "Action\tProtocol\tSource");
  EXPECT_EQ(w->document()->defaultTextOption().tabs().size(), 3);
  w->setPlainText("first\nsecond");
  w.reset();
  EXPECT_EQ(kept.GetText(), "first");
}
}  // namespace
