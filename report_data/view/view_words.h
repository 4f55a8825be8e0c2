// The view's words for numbers, times and durations: the same on every system (integers
// only, no locale).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report_data/findings.h"
#include "report_data/view/view_model.h"
#include "text/grouped_number.h"

// "erased 3, duplicate 1"; "none" when there are none.
std::string FindingsInBrief(const std::vector<Finding>& findings);
// "seven": a small count in words, a larger one in digits.
std::string CountInWords(std::uint64_t count);
// "Failed in stage 3, 4 or 5." of "failed in stage 3, 4 or 5".
std::string AsSentence(std::string words);
// "1 entry", "3 entries".
std::string Plural(std::uint64_t count, const char* one, const char* many);
// "2024-03-07 09:05:03 UTC" of a capture's header time.
std::string ShownTime(const CaptureSummary& capture);
// "3 days", "5 hours", "42 minutes".
std::string DurationInWords(std::int64_t minutes);
