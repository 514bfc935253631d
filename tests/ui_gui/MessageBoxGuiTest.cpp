// ReportError's message box: caption, icon, buttons and default button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>

#include "app/Messages.h"
#include "app/ScopedHook.h"
#include "app/gui/ModalHook.h"
#include "app/gui/QtMessageBox.h"

namespace {
// What a message style must look like as a Qt box: one row of the table below.
struct StyleCase {
  MsgStyle style;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;  // NoButton: Qt's own choice
};
// Named by the test names; no byte dump.
void PrintTo(const StyleCase&, std::ostream*) {}

class MessageBoxStyle : public ::testing::TestWithParam<StyleCase> {};

// The names are indexed by the style's numeric value, so they must follow the order of MsgStyle,
// and a style added there needs its name at the same index. Test names must be unique and hold no
// spaces or punctuation.
std::string StyleName(const ::testing::TestParamInfo<StyleCase>& param) {
  static const char* const kNames[] = {"Ok", "OkStop", "OkInfo", "YesNoCancelQuestion",
                                       "YesNoInfoDefaultNo"};
  return kNames[static_cast<int>(param.param.style)];
}
}  // namespace

TEST_P(MessageBoxStyle, MatchesTheStyle) {
  const StyleCase& c = GetParam();
  QMessageBox box;
  QtMessageBox::Configure(box, "text", c.style);
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Corvane"));
  EXPECT_EQ(box.text(), QStringLiteral("text"));
  EXPECT_EQ(box.icon(), c.icon);
  EXPECT_EQ(box.standardButtons(), c.buttons);
  // For styles that leave the default button to Qt there is nothing to compare.
  if (c.defaultButton != QMessageBox::NoButton) {
    // defaultButton() and button() return different pointer types, and the cast brings both to the
    // common base.
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(c.defaultButton));
  }
}

// The three styles with a lone OK differ only in their icon, and the last two differ in icon,
// Cancel and default button.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxStyle,
    ::testing::Values(
        StyleCase{MsgStyle::Ok, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton},
        StyleCase{MsgStyle::OkStop, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton},
        StyleCase{MsgStyle::OkInfo, QMessageBox::Information, QMessageBox::Ok,
                  QMessageBox::NoButton},
        StyleCase{MsgStyle::YesNoCancelQuestion, QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes},
        StyleCase{MsgStyle::YesNoInfoDefaultNo, QMessageBox::Information,
                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No}),
    StyleName);

// A name from outside with markup in it (a host name in a document, say,
// in the question about a gateway's key) shows as it is written.
TEST(MessageBox, MarkupInATextShowsAsWritten) {
  QMessageBox box;
  const std::string text = "The key of gateway <font color=white>gw</font> is not known yet:";
  QtMessageBox::Configure(box, text, MsgStyle::YesNoInfoDefaultNo);
  // Qt's own object name for the label that holds a message box's text.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  // Left to guess the format, Qt would take the font tag for rich text and hide it, so the format
  // has to be plain explicitly.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), text);
}

TEST(MessageBox, ShowReturnsTheButtonPressed) {
  QtMessageBox boxes;
  QString seen;
  ScopedHook<ModalHook> hook(InstalledModalHook(), [&](QDialog& d) {
    // Show runs a QMessageBox, which is what makes this downcast valid.
    auto& box = static_cast<QMessageBox&>(d);
    seen = box.text();
    box.button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(boxes.Show(FormatMessage(msg::kUpdateFromFile, "gw"), MsgStyle::YesNoCancelQuestion),
            MsgButton::Yes);
  // The message names the host twice, and both places must be filled in.
  EXPECT_EQ(seen.count(QStringLiteral("gw")), 2);
  SetModalHook([](QDialog& d) { d.reject(); });  // closed without a button
  EXPECT_EQ(boxes.Show("x", MsgStyle::YesNoCancelQuestion), MsgButton::Cancel);
  // Dismissing the box yields Cancel where the style has that button, and OK where OK is the only
  // one.
  EXPECT_EQ(boxes.Show("x", MsgStyle::Ok), MsgButton::Ok);
}
