// The tab-stop list box: columns at the stops, and quiet changes by program.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>

#include "app/gui/DialogUnits.h"
#include "app/gui/TabStopListBox.h"

TEST(TabStopList, ColumnsStartAtTheStops) {
  const QFont font(QStringLiteral("Arial"), 10);
  const QFontMetrics fm(font);
  const std::vector<int> stops = {100, 200, 300};
  const auto xs = ColumnPositions(QStringLiteral("a\tbb\tccc\td"), fm, stops);
  EXPECT_EQ(xs, (std::vector<int>{0, 100, 200, 300}));
  // A column wider than its stop pushes the next text to the following stop.
  const QString wide(60, QLatin1Char('W'));
  const auto ys = ColumnPositions(QStringLiteral("a\t") + wide + QStringLiteral("\tb"), fm, stops);
  EXPECT_EQ(ys[1], 100);
  EXPECT_GT(ys[2], 200);
}

TEST(TabStopList, StopsAreDialogUnitsOfTheListFont) {
  TabStopListBox list(1019);
  list.setFont(QFont(QStringLiteral("Arial"), 10));
  list.SetTabStops({60, 120});
  const DialogUnits du(list.font());
  EXPECT_EQ(list.TabStopPixels(), (std::vector<int>{du.X(60), du.X(120)}));
  EXPECT_EQ(list.objectName(), QStringLiteral("1019"));
}

TEST(TabStopList, OnlyTheUserChangesTheSelectionNoisily) {
  TabStopListBox list(1019);
  QSignalSpy spy(&list, &TabStopListBox::SelChange);
  list.AddString("one\tA");
  list.AddString("two\tB");
  list.SetCurSel(1);
  EXPECT_EQ(list.GetCurSel(), 1);
  list.SetCurSel(5);
  EXPECT_EQ(list.GetCurSel(), -1);
  list.ResetContent();
  EXPECT_EQ(spy.count(), 0);
  list.AddString("x");
  list.item(0)->setSelected(true);  // as a click does
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(list.GetCurSel(), 0);
}
