// Dates and times as the report and the logger's records hold them: whether one can exist
// (the Gregorian calendar, leap years included), minutes since 1970 to compare, count and draw
// them by, and their texts. The one place of the program that does date arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

inline constexpr std::int64_t kSecondsPerMinute = 60;
inline constexpr std::int64_t kMinutesPerHour = 60;
inline constexpr std::int64_t kMinutesPerDay = 24 * kMinutesPerHour;

struct CalendarDate {
  int Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
};

// Whether the date exists: month 1 to 12, day 1 to the length of that month.
bool DateCanExist(int year, unsigned month, unsigned day);
// Whether a header's date and time exist (a leap second, :60, included).
bool CanExist(const UtcDateTime& time);

// Minutes since 1970-01-01 00:00 of a date and time of day; nothing when either cannot exist
// (hour above 23, minute above 59).
std::optional<std::int64_t> MinutesSinceEpoch(int year, unsigned month, unsigned day, unsigned hour,
                                              unsigned minute);
// The same of a header's time, to the minute (its seconds dropped); nothing when it cannot
// exist.
std::optional<std::int64_t> MinutesSinceEpoch(const UtcDateTime& time);
// Seconds since 1970 of a header's time; nothing when it cannot exist.
std::optional<std::int64_t> SecondsSinceEpoch(const UtcDateTime& time);
// Minutes since 1970 of the start of a day that exists.
std::int64_t MinutesAtStartOf(const CalendarDate& date);

// The date of a moment given in minutes since 1970.
CalendarDate DateOfMinutes(std::int64_t minutes);
// "2024-03-07" and "09:05" of a moment given in minutes since 1970.
std::string DateText(std::int64_t minutes);
std::string TimeOfDayText(std::int64_t minutes);

// "2024-03-07T09:05:03Z".
std::string IsoUtcTime(const UtcDateTime& time);
