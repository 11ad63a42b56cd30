// Automation dates, as scripts see points in time, and their making from calendar fields.
#pragma once

#include <optional>

namespace vorlanth {

// Days since 30 December 1899 00:00 with the time of day as the fraction. Before that day the
// whole part counts back and the fraction still counts forward: -1.25 is 29 December 1899 6:00.
struct TDateTime {
  double Value = 0;
};

// The date of a calendar day and time of day in the years 1 to 9999; nullopt when the fields
// do not form one (month 1 to 12, day 1 to the month's length, hour 0 to 23, minute and second
// 0 to 59).
std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second);

}  // namespace vorlanth
