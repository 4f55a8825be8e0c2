/*
 * Turns the model's numbers, times and findings into English text. Larger counts go through
 * GroupedNumber, and durations reach it by way of Plural.
 */
#include "report_data/view/view_words.h"

#include <cstdio>
#include <iterator>

std::string FindingsInBrief(const std::vector<Finding>& findings) {
  if (findings.empty()) return "none";
  std::string text;
  for (const Finding& finding : findings) {
    if (!text.empty()) text += ", ";
    text += std::string(FindingCodeName(finding.Code)) + " " + GroupedNumber(finding.Count);
  }
  return text;
}

std::string CountInWords(std::uint64_t count) {
  static constexpr const char* kWords[] = {"no",   "one",    "two",   "three", "four",
                                           "five", "six",    "seven", "eight", "nine",
                                           "ten",  "eleven", "twelve"};
  // The count is the index: 0 gives "no", 12 gives "twelve", and 13 is the first to be written in
  // digits.
  return count < std::size(kWords) ? kWords[count] : GroupedNumber(count);
}

std::string AsSentence(std::string words) {
  // Only a to z are raised, without the locale; a leading digit stays as it is, and empty words
  // give just ".".
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z')
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words + ".";
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

std::string ShownTime(const CaptureSummary& capture) {
  // Without a valid time, the header's own text is shown.
  if (!capture.Time) return capture.HeaderTime + " (a date that cannot exist)";
  const UtcDateTime& t = *capture.Time;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d UTC", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return text;
}

std::string DurationInWords(std::int64_t minutes) {
  constexpr std::int64_t kHour = 60;
  constexpr std::int64_t kDay = 24 * kHour;
  // A unit is used from two of it on, rounded down: 119 stays "119 minutes", 2879 gives "47
  // hours", 2880 gives "2 days". Minutes must not be negative, since the casts are to unsigned.
  if (minutes >= 2 * kDay) return Plural(static_cast<std::uint64_t>(minutes / kDay), "day", "days");
  if (minutes >= 2 * kHour) {
    return Plural(static_cast<std::uint64_t>(minutes / kHour), "hour", "hours");
  }
  return Plural(static_cast<std::uint64_t>(minutes), "minute", "minutes");
}
