/*
 * Converts between calendar fields and counts since 1970 with the std::chrono calendar types. The
 * checks and the conversions that return an optional go through DateOf, so an impossible date
 * gives an empty result. MinutesAtStartOf, the way back from minutes and the texts check nothing
 * and rely on sensible values from the caller.
 */
#include "capture/calendar.h"

#include <chrono>
#include <cstdio>

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// std::chrono::year holds -32767 to 32767; a report's four digits and a record's 2000 + 255
// lie well inside.
constexpr int kLastYear = 32767;

std::optional<year_month_day> DateOf(int y, unsigned m, unsigned d) {
  // The ranges are tested before the chrono types are built, because month and day need not keep a
  // value above 255: 257 could turn into 1 and pass ok().
  if (y < -kLastYear || y > kLastYear || m > 12 || d > 31) return std::nullopt;
  const year_month_day date{year{y}, month{m}, day{d}};
  // ok() knows the month lengths and refuses 0: 29 February passes for 2024 but not for 2023.
  return date.ok() ? std::optional<year_month_day>(date) : std::nullopt;
}

std::string TwoDigits(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

}  // namespace

bool DateCanExist(int year, unsigned month, unsigned day) {
  return DateOf(year, month, day).has_value();
}

bool CanExist(const UtcDateTime& time) {
  return time.Month >= 0 && time.Day >= 0 &&
         DateCanExist(time.Year, static_cast<unsigned>(time.Month),
                      static_cast<unsigned>(time.Day)) &&
         time.Hour >= 0 && time.Hour <= 23 && time.Minute >= 0 && time.Minute <= 59 &&
         time.Second >= 0 && time.Second <= 60;
}

std::optional<std::int64_t> MinutesSinceEpoch(int year, unsigned month, unsigned day, unsigned hour,
                                              unsigned minute) {
  const auto date = DateOf(year, month, day);
  if (!date || hour > 23 || minute > 59) return std::nullopt;
  // Whole days first, then the time of day: 1970-01-02 01:05 gives 1440 + 60 + 5 = 1505.
  return sys_days{*date}.time_since_epoch().count() * kMinutesPerDay +
         static_cast<std::int64_t>(hour) * kMinutesPerHour + minute;
}

std::optional<std::int64_t> MinutesSinceEpoch(const UtcDateTime& time) {
  if (!CanExist(time)) return std::nullopt;
  return MinutesSinceEpoch(time.Year, static_cast<unsigned>(time.Month),
                           static_cast<unsigned>(time.Day), static_cast<unsigned>(time.Hour),
                           static_cast<unsigned>(time.Minute));
}

std::optional<std::int64_t> SecondsSinceEpoch(const UtcDateTime& time) {
  const auto minutes = MinutesSinceEpoch(time);
  if (!minutes) return std::nullopt;
  // A leap second gets the same count as the second after it: 23:59:60 equals 00:00:00 of the next
  // day.
  return *minutes * kSecondsPerMinute + time.Second;
}

std::int64_t MinutesAtStartOf(const CalendarDate& date) {
  // The date must exist: a day past the month's end is not refused but counted on, so 30 February
  // 2023 would become 2 March.
  const year_month_day ymd{year{date.Year}, month{date.Month}, day{date.Day}};
  return sys_days{ymd}.time_since_epoch().count() * kMinutesPerDay;
}

CalendarDate DateOfMinutes(std::int64_t minutes) {
  // Rounds down, not towards zero, so minute -1 falls on 1969-12-31 and not on 1970-01-01.
  const auto whole = std::chrono::floor<days>(std::chrono::minutes{minutes});
  const year_month_day date{sys_days{whole}};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day())};
}

std::string DateText(std::int64_t minutes) {
  const CalendarDate date = DateOfMinutes(minutes);
  return std::to_string(date.Year) + "-" + TwoDigits(date.Month) + "-" + TwoDigits(date.Day);
}

std::string TimeOfDayText(std::int64_t minutes) {
  // The remainder of a negative number is negative, so a day is added and the remainder taken
  // again: -1 becomes 1439, which is 23:59.
  const std::int64_t inDay = ((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  return TwoDigits(static_cast<unsigned>(inDay / kMinutesPerHour)) + ":" +
         TwoDigits(static_cast<unsigned>(inDay % kMinutesPerHour));
}

std::string IsoUtcTime(const UtcDateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.Year, time.Month,
                time.Day, time.Hour, time.Minute, time.Second);
  return text;
}
