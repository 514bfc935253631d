/*
 * Checks the edit and combo box wrappers that keep their text after the window is gone, using fake
 * windows. A test attaches a window, changes it as a user would and calls OnWindowDestroyed, which
 * takes the window's text over into the wrapper.
 */
#include <gtest/gtest.h>

#include "support/FakeControls.h"
#include "controls/CMyComboBox.h"
#include "controls/CMyEdit.h"

namespace {
TEST(KeptEdit, KeepsTheFirstLineUpToMaxChars) {
  // The limit counts characters, not bytes: two characters of "äöz" are kept as four bytes. The
  // line ends at CR or LF, and a limit of 0 keeps nothing.
  struct Case {
    const char* window;
    int32_t maxChars;
    const char* kept;
  } cases[] = {{"123456789", 5, "12345"}, {"12", 5, "12"},          {"ab\ncd", 5, "ab"},
               {"ab\r\ncd", 50, "ab"},    {"", 5, ""},              {"x", 0, ""},
               {"gateway.example.org", 50, "gateway.example.org"}, {"\xC3\xA4\xC3\xB6z", 2, "\xC3\xA4\xC3\xB6"}};
  for (const Case& c : cases) {
    CMyEdit edit;
    edit.m_nMaxChars = c.maxChars;
    FakeEditWindow window;
    edit.Attach(&window);
    window.text = c.window;
    edit.OnWindowDestroyed();
    EXPECT_EQ(edit.GetText(), c.kept) << c.window;
    EXPECT_EQ(edit.Window(), nullptr);
  }
}

// SetText changes only the kept text; ShowText copies it to the window.
TEST(KeptEdit, SetTextLeavesTheWindowShowTextFillsIt) {
  CMyEdit edit;
  EXPECT_EQ(edit.m_nMaxChars, 5);
  FakeEditWindow window;
  edit.Attach(&window);
  window.text = "old";
  edit.SetText("192");
  EXPECT_EQ(window.text, "old");
  edit.ShowText();
  EXPECT_EQ(window.text, "192");
}

TEST(KeptEdit, TellsTheWindowWhenItGoesFirst) {
  FakeEditWindow window;
  bool told = false;
  {
    // The inner block destroys the edit while the window still lives, which must run the callback.
    CMyEdit edit;
    edit.Attach(&window, [&] { told = true; });
  }
  EXPECT_TRUE(told);
}

TEST(KeptCombo, KeepsTheSelectedItemElseTheTypedText) {
  CMyComboBox combo;
  FakeComboWindow window;
  combo.Attach(&window, &window);
  combo.AddString("ftp");
  combo.AddString("All");
  EXPECT_EQ(window.items, (std::vector<std::string>{"All", "ftp"}));
  window.Pick("ftp");
  combo.OnWindowDestroyed();
  EXPECT_EQ(combo.GetText(), "ftp");

  // The typed text must replace the "ftp" kept from the first round.
  combo.Attach(&window, &window);
  window.Type("8080");
  combo.OnWindowDestroyed();
  EXPECT_EQ(combo.GetText(), "8080");
}

TEST(KeptCombo, ShowOwnTextNeedsAnEditableWindow) {
  CMyComboBox combo;
  EXPECT_FALSE(combo.ShowOwnText("7"));
  EXPECT_EQ(combo.SelectStartingWith("a"), -1);
  EXPECT_TRUE(combo.Items().empty());
  // This window is attached without the second argument, so there is nowhere to type.
  FakeComboWindow list(true, false);
  combo.Attach(&list);
  EXPECT_FALSE(combo.ShowOwnText("7"));
  FakeComboWindow editable;
  combo.Attach(&editable, &editable);
  editable.AddString("All");
  editable.SetCurSel(0);
  EXPECT_TRUE(combo.ShowOwnText("7"));
  // The selection must be cleared, or "All" would be kept in place of "7".
  EXPECT_EQ(editable.GetCurSel(), -1);
  combo.OnWindowDestroyed();
  EXPECT_EQ(combo.GetText(), "7");
}
}  // namespace
