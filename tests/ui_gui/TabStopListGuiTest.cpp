// The tab-stop list box and heading: every field painted inside its own
// column, tooltips where a field is cut, row looks, and quiet changes by
// program.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>

#include "app/gui/DialogUnits.h"
#include "controls/gui/TabStopListBox.h"
#include "app/gui/TemplateDialog.h"
#include "controls/CMyEdit.h"
#include "model/CRuleList.h"
#include "proto/MasqLine.h"
#include "proto/Vocabulary.h"
#include "controls/gui/HeadingWidget.h"

namespace {
// Source and destination ports share one array, with the source ports first: two source ports fill
// 0 and 1, so the three destination ports begin at 2. The range flag makes the source pair the two
// ends of 1024-65535.
RuleEntry WidePortRule() {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {10, 0, 0, 5};
  e.srcMask = {255, 255, 255, 255};
  e.flags = protocol::kTcp | action::kAccept | ruleflag::kSrcRange;
  e.srcPortCount = 2;
  e.ports[0] = 1024;
  e.ports[1] = 65535;
  e.dst = {192, 168, 100, 200};
  e.dstMask = {255, 255, 255, 0};
  e.dstPortCount = 3;
  e.ports[2] = 8080;
  e.ports[3] = 8443;
  e.ports[4] = 9090;
  return e;
}

// Protocol 0 is written as ALL PROTOCOLS, which together with five-digit ports makes wide fields.
MasqEntry AllProtocolsEntry() {
  MasqEntry m;
  m.protocol = 0;
  m.src = {10, 0, 0, 5};
  m.dst = {203, 0, 113, 250};
  m.srcPort = 61000;
  m.masqPort = 65001;
  m.dstPort = 443;
  return m;
}

// Each field's column runs from its stop to the next (the first from the
// text's left edge, the last to the row's right edge), and what is drawn
// fits into it.
void ExpectFieldsInColumns(const std::vector<PaintedField>& fields, const std::vector<int>& stops,
                           const QRect& area, const QFontMetrics& fm, size_t count) {
  // A failed ASSERT leaves only this helper, but it does keep the loop off fields that do not
  // match the expected count.
  ASSERT_EQ(fields.size(), count);
  for (size_t i = 0; i < fields.size(); ++i) {
    const int start = area.left() + (i == 0 ? 0 : stops[i - 1]);
    // QRect's right() is the last pixel inside, so 1 is added to get the edge where the next
    // column may start.
    const int end = i < stops.size() ? area.left() + stops[i] : area.right() + 1;
    EXPECT_EQ(fields[i].rect.left(), start) << i;
    EXPECT_LE(fields[i].rect.right() + 1, end) << i;
    EXPECT_LE(fm.horizontalAdvance(fields[i].shown), fields[i].rect.width()) << i;
  }
}

// The number of fields is one more than the number of stops: seven stops make eight columns, and
// five make six.
struct ListCase {
  const char* name;
  std::vector<int> stops;  // dialog units
  std::string line;
  size_t fields;
};
}  // namespace

TEST(TabStopList, WideFieldsArePaintedInsideTheirOwnColumns) {
  const ListCase cases[] = {
      {"rule with a port range", {60, 120, 160, 220, 280, 320, 365},
       FormatRuleLine(WidePortRule(), false), 8},
      {"masquerading, all protocols", {50, 120, 170, 250, 320},
       FormatMasqLine(AllProtocolsEntry()), 6},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    TabStopListBox list(1019);
    list.setFont(TemplateDialog::Arial10());
    // The width is given in dialog units of the list's font, so the font has to be set first.
    list.resize(DialogUnits(list.font()).X(409), 200);
    list.SetTabStops(c.stops);
    list.AddString(c.line);
    list.grab();  // paints every row
    const QRect row = list.visualItemRect(list.item(0));
    // Text begins after the delegate's left margin, and the stops count from there, not from the
    // row's edge.
    const QRect area = row.adjusted(TabStopDelegate::kLeftMargin, 0, 0, 0);
    const std::vector<PaintedField> fields = list.PaintedFields(0);
    ExpectFieldsInColumns(fields, list.TabStopPixels(), area, QFontMetrics(list.font()), c.fields);
    // Where a field is cut the tooltip gives the whole line.
    const bool cut = TabColumns::AnyCut(fields);
    // The tooltip must be there exactly when something is cut; a row that fits has none.
    EXPECT_EQ(list.RowTip(0).isEmpty(), !cut);
    if (cut) {
      EXPECT_TRUE(list.RowTip(0).contains(QStringLiteral("ALL PROTOCOLS")) ||
                  list.RowTip(0).contains(QStringLiteral("1024-65535")));
    }
  }
}

TEST(TabStopList, AFieldTooWideIsCutAndTheNextStaysAtItsStop) {
  TabColumns columns;
  columns.SetStops({100, 200});
  const QFont font(QStringLiteral("Arial"), 10);
  const QFontMetrics fm(font);
  // The left edge is 5, so the stops at 100 and 200 fall on pixels 105 and 205.
  const QRect area(5, 0, 300, 20);
  // Sixty wide letters cannot fit between the two stops, and the spaces behind them are padding.
  const QString line = QStringLiteral("a\t") + QString(60, QLatin1Char('W')) +
                       QStringLiteral("   \tb");
  const std::vector<PaintedField> fields = columns.LayOut(line, fm, area);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_FALSE(fields[0].cut);
  EXPECT_TRUE(fields[1].cut);
  // U+2026 is the ellipsis that ends a shortened text.
  EXPECT_TRUE(fields[1].shown.endsWith(QChar(0x2026)));
  // The cut field does not push its neighbour: 5 + 200 = 205.
  EXPECT_EQ(fields[2].rect.left(), 205);
  EXPECT_EQ(fields[2].shown, QStringLiteral("b"));
  // Trailing padding draws nothing, so it never counts as cut.
  EXPECT_FALSE(columns.LayOut(QStringLiteral("ALL         \tx"), fm, area)[0].cut);
  // The whole line still has every letter, although the painted field does not.
  EXPECT_EQ(TabColumns::FullLine(line).count(QLatin1Char('W')), 60);
}

TEST(TabStopList, HeadingTitlesStayInTheirColumns) {
  // Declared before the heading that is built on it, so it is destroyed after it.
  CMyEdit kept;
  HeadingWidget heading(kept, 1022);
  heading.setFont(TemplateDialog::Arial10());
  const DialogUnits du(heading.font());
  heading.resize(du.X(377), du.Y(14));
  std::vector<int> stops;
  // The heading takes its stops in pixels, unlike the list box, which converts dialog units
  // itself.
  for (int s : {50, 120, 170, 250, 320}) stops.push_back(du.X(s));
  heading.SetTabStops(stops);
  heading.SetText(
      "Protocol\tSource Address\tSource  Port\tMasqued Port\tDestination Address\tDestination Port");
  const std::vector<PaintedField> fields = heading.Fields();
  // The heading's own margin is read from its first field, so the check below tests the other
  // columns relative to it.
  const int left = fields.empty() ? 0 : fields[0].rect.left();
  ExpectFieldsInColumns(fields, stops, QRect(left, 0, heading.viewport()->width() - left, 10),
                        heading.fontMetrics(), 6);
  EXPECT_EQ(heading.Tip().isEmpty(), !TabColumns::AnyCut(fields));
  // Cutting affects only the painting: the stored text comes back unchanged, including the double
  // spaces.
  EXPECT_EQ(heading.GetText(),
            "Protocol\tSource Address\tSource  Port\tMasqued Port\tDestination Address\tDestination Port");
}

// Grey and note belong to a single row, and setting a default look takes both away again.
TEST(TabStopList, RowLooksGreyARowAndAddItsNote) {
  TabStopListBox list(1019);
  list.SetTabStops({60, 120});
  list.AddString("one\tA");
  list.AddString("two\tB");
  list.SetRowLook(1, RowLook{true, "never matches"});
  EXPECT_FALSE(list.item(0)->data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(list.item(1)->data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(list.RowTip(1), QStringLiteral("never matches"));
  EXPECT_TRUE(list.RowTip(0).isEmpty());
  list.SetRowLook(1, RowLook{});
  EXPECT_FALSE(list.item(1)->data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(list.RowTip(1).isEmpty());
}

TEST(TabStopList, StopsAreDialogUnitsOfTheListFont) {
  TabStopListBox list(1019);
  list.setFont(QFont(QStringLiteral("Arial"), 10));
  list.SetTabStops({60, 120});
  const DialogUnits du(list.font());
  // 60 and 120 are converted with the list's own font, so the expected pixels come from the same
  // DialogUnits and not from fixed numbers.
  EXPECT_EQ(list.TabStopPixels(), (std::vector<int>{du.X(60), du.X(120)}));
  EXPECT_EQ(list.objectName(), QStringLiteral("1019"));
}

// Code can fill, select and clear the list without setting off its own handlers; a selection made
// through the item, as by a click, is signalled.
TEST(TabStopList, OnlyTheUserChangesTheSelectionNoisily) {
  TabStopListBox list(1019);
  QSignalSpy spy(&list, &TabStopListBox::SelChange);
  list.AddString("one\tA");
  list.AddString("two\tB");
  list.SetCurSel(1);
  EXPECT_EQ(list.GetCurSel(), 1);
  // Row 5 does not exist in a list of two, so this clears the selection instead of keeping row 1.
  list.SetCurSel(5);
  EXPECT_EQ(list.GetCurSel(), -1);
  list.ResetContent();
  // Nothing so far, neither the adding, the selecting, the clearing nor the reset, has sent the
  // signal.
  EXPECT_EQ(spy.count(), 0);
  list.AddString("x");
  list.item(0)->setSelected(true);  // as a click does
  // One change by the user gives exactly one signal.
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(list.GetCurSel(), 0);
}
