// The desktop during a long wait: a busy cursor after about a second, and no
// window closes while the link waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/gui/BusyWait.h"

namespace {
using std::chrono::milliseconds;

TEST(BusyWait, CursorAfterASecondAndNoCloseWhileWaiting) {
  BusyWait busy;
  QWidget window;
  window.show();
  EXPECT_TRUE(busy.StillWaiting(milliseconds(300)));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(busy.StillWaiting(milliseconds(1100)));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_TRUE(busy.StillWaiting(milliseconds(1200)));
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  busy.WaitEnded();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(window.close());
}
}  // namespace
