// Calendar fields to automation dates, with the proleptic Gregorian calendar of <chrono>.
#include "platform/datetime.h"

#include <chrono>

namespace vorlanth {

namespace {

// Day 0 of automation dates; whole days come from subtracting it.
constexpr std::chrono::sys_days kDayZero =
    std::chrono::year(1899) / std::chrono::December / std::chrono::day(30);

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second) {
  // Checked before the chrono constructors, which take unsigned month and day, so negatives never
  // wrap.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(unsigned(month)),
                                         std::chrono::day(unsigned(day))};
  // ok() rejects days past the month's end, such as 31 April or 29 February 1900.
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  const double days = double((std::chrono::sys_days(date) - kDayZero).count());
  const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before day zero the time is subtracted from the negative day count; 30 December 1899 12:00
  // gives 0.5.
  return TDateTime{days < 0 ? days - time : days + time};
}

}  // namespace vorlanth
