/*
 * Checks how message texts are completed from up to two values, and that a percent sign inside a
 * value survives as typed.
 */
#include <gtest/gtest.h>

#include "app/Messages.h"

TEST(FormatMessage, PlaceholdersAreFilledOnce) {
  struct Case {
    unsigned id;
    std::string text, text2, expected;
  };
  const Case cases[] = {
      {msg::kServerClosed, "gw", "", "Server gw has closed connection"},
      {msg::kServerClosed, "", "", "Server  has closed connection"},
      {msg::kIntegerBetween, "10", "3600", "Please enter an integer between 10 and 3600."},
      // What the user typed is shown as typed, placeholders included.
      {msg::kServerClosed, "a%2b", "", "Server a%2b has closed connection"},
      {msg::kIntegerBetween, "%2", "%1", "Please enter an integer between %2 and %1."},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMessage(c.id, c.text, c.text2), c.expected) << c.id;
  // This message names its first value twice and both places are filled; the %1 inside "fw%1" is
  // not filled again. The second value is left out.
  const std::string both = FormatMessage(msg::kUpdateFromFile, "fw%1");
  EXPECT_NE(both.find("update fw%1's firewall"), std::string::npos) << both;
  EXPECT_NE(both.find("connect to fw%1 but"), std::string::npos) << both;
}
