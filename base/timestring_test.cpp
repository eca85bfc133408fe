/*
 * Checks timestring against fixed answers, many of them on either side of a unit boundary.
 */
#include "base/timestring.h"

#include <climits>

#include <gtest/gtest.h>

TEST(TimestringTest, KnownAnswers) {
  // 3600000 is not above an hour, so minutes are 3599999 / 60000 = 59, and the 60000 left gives 59
  // seconds.
  static const struct {
    long long ms;
    const char* text;
  } cases[] = {
      {0, "0s"},          {999, "0s"},          {1000, "0s"},
      {-5, "0s"},         {INT_MIN, "0s"},      {1001, "1s"},
      {2000, "1s"},       {60000, "59s"},       {60001, "01:00"},
      {61001, "01:01"},   {3600000, "59:59"},   {3600001, "1:00:00"},
      {7200000, "1:59:59"}, {36061001, "10:01:01"},
      {INT_MAX, "596:31:23"},
      {19600000000LL, "5444:26:39"},  // a long text passes the int range
  };
  for (const auto& c : cases)
    EXPECT_EQ(timestring(c.ms), c.text) << "ms = " << c.ms;
}
