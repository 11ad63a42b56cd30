// Calendar fields as automation dates.
#include "platform/datetime.h"

#include <gtest/gtest.h>

namespace vorlanth {
namespace {

// Day zero is 1899-12-30, so 1900-01-01 is 2.0. The time of day adds seconds / 86400, for example
// 08:05:02 is 29102 / 86400. Before day zero the fraction takes the day's sign: 1899-12-29 at
// 06:00 is day -1 minus 0.25.
TEST(DateTime, CalendarFieldsBecomeDaysSinceTheLastDaysOf1899) {
  struct Case {
    int Year, Month, Day, Hour, Minute, Second;
    double Expected;
  };
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},
      {1900, 1, 1, 0, 0, 0, 2.0},
      {1980, 1, 1, 0, 0, 0, 29221.0},
      {1601, 1, 1, 0, 0, 0, -109205.0},
      {2003, 7, 14, 8, 5, 2, 37816.0 + (8 * 3600 + 5 * 60 + 2) / 86400.0},
      {2000, 2, 29, 23, 59, 59, 36585.0 + 86399 / 86400.0},
      {1899, 12, 29, 6, 0, 0, -1.25},  // the fraction counts forward before day zero
      {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Year << "-" << c.Month << "-" << c.Day);
    std::optional<TDateTime> date =
        TryEncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
    // ASSERT stops the loop at the first set of fields that fails to encode.
    ASSERT_TRUE(date.has_value());
    EXPECT_DOUBLE_EQ(date->Value, c.Expected);
  }
}

// The refused cases are month 0 or 13, day 0, and February 29 in 1981 and in 2100 (a century year
// not divisible by 400). Also refused are April 31, hour 24, minute or second 60, a negative
// second, and the years 0 and 10000, which fall outside 1 to 9999.
TEST(DateTime, FieldsThatFormNoDateAreRefused) {
  struct Case {
    int Year, Month, Day, Hour, Minute, Second;
  };
  const Case cases[] = {
      {1980, 0, 1, 0, 0, 0},  {1980, 13, 1, 0, 0, 0}, {1980, 1, 0, 0, 0, 0},
      {1981, 2, 29, 0, 0, 0}, {1980, 4, 31, 0, 0, 0}, {1980, 1, 1, 24, 0, 0},
      {1980, 1, 1, 0, 60, 0}, {1980, 1, 1, 0, 0, 60}, {1980, 1, 1, 0, 0, -1},
      {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0}, {2100, 2, 29, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Year << "-" << c.Month << "-" << c.Day << " " << c.Hour
                                      << ":" << c.Minute << ":" << c.Second);
    // An empty optional converts to false.
    EXPECT_FALSE(TryEncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second));
  }
}

}  // namespace
}  // namespace vorlanth
