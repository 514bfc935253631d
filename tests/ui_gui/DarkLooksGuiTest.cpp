// Under a dark palette or a dark style sheet: grey rows stay grey, apart from
// both the normal rows and the background, and the rule view's button
// symbols stay visible on their faces.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <map>

#include "NewDocumentWindow.h"
#include "UiFakes.h"
#include "app/DocumentTable.h"
#include "controls/gui/TabStopListBox.h"
#include "desktop/gui/CMainFrame.h"
#include "ui/CCorvaneDoc.h"
#include "ui/gui/DocumentWindow.h"

namespace {
const QString kDarkSheet =
    QStringLiteral("QWidget { background-color: #202020; color: #e0e0e0; }");

// A dark palette whose disabled text is the text itself, as many themes give.
QPalette DarkPalette() {
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, QColor(40, 40, 40));
    p.setColor(group, QPalette::Base, QColor(30, 30, 30));
    p.setColor(group, QPalette::Button, QColor(45, 45, 45));
    p.setColor(group, QPalette::Text, QColor(230, 230, 230));
    p.setColor(group, QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(group, QPalette::ButtonText, QColor(230, 230, 230));
  }
  return p;
}

QRgb MostCommon(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb best = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts)
    if (n > most) best = rgb, most = n;
  return best;
}

// The colour of a row's text: of what is drawn there, the one furthest from
// the row's background.
QColor TextColour(const QImage& image, const QRect& row) {
  const QColor back(MostCommon(image, row));
  QColor furthest = back;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left(); x <= row.right(); ++x) {
      const QColor c(image.pixel(x, y));
      if (std::abs(c.lightness() - back.lightness()) >
          std::abs(furthest.lightness() - back.lightness()))
        furthest = c;
    }
  return furthest;
}

int Apart(const QColor& a, const QColor& b) { return std::abs(a.lightness() - b.lightness()); }
}  // namespace

TEST(DarkLooks, GreyRowsStayApartFromTextAndBackground) {
  enum class Look { kDefault, kDarkPalette, kDarkSheet };
  for (const Look look : {Look::kDefault, Look::kDarkPalette, Look::kDarkSheet}) {
    SCOPED_TRACE(static_cast<int>(look));
    TabStopListBox list(1019);
    if (look == Look::kDarkPalette) list.setPalette(DarkPalette());
    if (look == Look::kDarkSheet) list.setStyleSheet(kDarkSheet);
    // Strokes wide enough to show their colour whole, not only its edges.
    QFont bold = list.font();
    bold.setPixelSize(20);
    bold.setBold(true);
    list.setFont(bold);
    list.resize(300, 120);
    list.SetTabStops({60, 120});
    list.AddString("normal\tAAAA");
    list.AddString("shadowed\tBBBB");
    list.SetRowLook(1, RowLook{true, "never matches"});
    const QImage image = list.grab().toImage();
    const QPoint offset = list.viewport()->pos();
    const QRect normalRow = list.visualItemRect(list.item(0)).translated(offset);
    const QRect greyRow = list.visualItemRect(list.item(1)).translated(offset);
    const QColor back(MostCommon(image, greyRow));
    const QColor text = TextColour(image, normalRow);
    const QColor grey = TextColour(image, greyRow);
    EXPECT_GE(Apart(grey, text), 40) << grey.name().toStdString() << " " << text.name().toStdString();
    EXPECT_GE(Apart(grey, back), 40) << grey.name().toStdString() << " " << back.name().toStdString();
    // Where the palette's own grey stands apart, it is the one drawn.
    if (look == Look::kDefault) {
      EXPECT_EQ(grey, list.palette().color(QPalette::Disabled, QPalette::Text))
          << grey.name().toStdString();
    }
  }
}

TEST(DarkLooks, ButtonSymbolsStayVisibleOnDarkFaces) {
  UiFakes fakes;
  fakes.host.answers = {std::nullopt};  // "Connect to" cancelled
  DocumentTable table;
  CMainFrame frame;
  auto* window = OpenNewDocumentWindow(frame, table);
  ASSERT_NE(window, nullptr);
  auto* masq = window->findChild<QPushButton*>("1005");
  ASSERT_NE(masq, nullptr);
  // The symbol's own colour (its opaque pixels, most of them) against the
  // face the button is drawn with.
  const auto contrast = [&] {
    const QImage face = masq->grab().toImage();
    const QColor back(MostCommon(face, face.rect()));
    const QImage symbol = masq->icon().pixmap(masq->iconSize()).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < symbol.height(); ++y)
      for (int x = 0; x < symbol.width(); ++x)
        if (qAlpha(symbol.pixel(x, y)) == 255) ++counts[symbol.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int n = -1;
    for (const auto& [rgb, c] : counts)
      if (c > n) most = rgb, n = c;
    return Apart(QColor(most), back);
  };
  EXPECT_GE(contrast(), 80) << "the light default";
  window->setPalette(DarkPalette());
  EXPECT_GE(contrast(), 80) << "a dark palette";
  window->setPalette(QPalette());
  window->setStyleSheet(kDarkSheet);
  EXPECT_GE(contrast(), 80) << "a dark style sheet";
  window->close();
}
