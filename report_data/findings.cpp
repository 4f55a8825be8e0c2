/*
 * Judges a complete capture by its audit entries, its time and its memory image. ExamineCapture()
 * first flags repeats, then goes through the entries once to add the other flags and count them,
 * and then compares the lines with those of the capture before. The counts become findings in the
 * order of the enum, so a new code needs its place there, a name, a wording and a higher
 * kFindingCodes. Entries that read as erased memory are recognised by their line and kept out of
 * the other flags, the rate and the full check.
 */
#include "report_data/findings.h"

#include <algorithm>
#include <cstring>

#include "capture/audit_log.h"
#include "capture/calendar.h"

namespace {

// A logger kept in local time anywhere stamps its entries up to a day ahead of UTC.
constexpr std::int64_t kLocalTimeAllowanceMinutes = 24 * kMinutesPerHour;
constexpr std::int64_t kRateWindowDays = 365;

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

SlotFacts SlotsOf(const StageSplit& split) {
  SlotFacts slots;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    // Tested first, so a slot of 0xFF bytes counts as holding when the record says so. Of the
    // rest, a slot with even one dumped byte is empty, and one with none was never filled.
    if (AuditRecord(split.Image + slot * kAuditRecordBytes).HoldsEntry()) {
      ++slots.Holding;
    } else if (split.Filled.AnyInSlot(slot)) {
      ++slots.Empty;
    } else {
      ++slots.NeverFilled;
    }
  }
  slots.BytesFilled = split.Filled.Count();
  return slots;
}

}  // namespace

const std::string& ErasedAuditLine() {
  // Built once, on first use, with the same formatter as real entries, so that comparing lines is
  // enough to recognise an erased slot.
  static const std::string line = [] {
    unsigned char erased[kAuditRecordBytes];
    std::memset(erased, 0xFF, sizeof erased);
    return FormatAuditLine(AuditRecord(erased));
  }();
  return line;
}

const char* FindingCodeName(FindingCode code) {
  switch (code) {
    case FindingCode::Erased:
      return "erased";
    case FindingCode::ImpossibleTime:
      return "impossible-time";
    case FindingCode::AfterCapture:
      return "after-capture";
    case FindingCode::UnknownDirection:
      return "unknown-direction";
    case FindingCode::Duplicate:
      return "duplicate";
    case FindingCode::Gone:
      return "gone";
    case FindingCode::Full:
      // Leaves the switch for the return below, which gives the function a value on every path.
      break;
  }
  return "full";
}

std::string FindingInWords(const Finding& finding) {
  const std::size_t n = finding.Count;
  const bool one = n == 1;
  switch (finding.Code) {
    case FindingCode::Erased:
      return Counted(n, "slot reads", "slots read") + " as erased memory (shown as " +
             (one ? "an entry" : "entries") + " of 2255); " +
             (one ? "it is no event." : "they are no events.");
    case FindingCode::ImpossibleTime:
      return Counted(n, "entry has a time stamp", "entries have time stamps") +
             " that cannot exist (a month, day, hour or minute out of range).";
    case FindingCode::AfterCapture:
      return Counted(n, "entry is", "entries are") + " dated more than 24 hours after the capture.";
    case FindingCode::UnknownDirection:
      // The backslashes keep the question marks and the bracket from being read as a trigraph.
      return Counted(n, "entry has", "entries have") +
             " a direction that is neither In nor Out (shown as ?\?\?).";
    case FindingCode::Duplicate:
      return Counted(n, "entry repeats", "entries repeat") +
             " an earlier entry of the same capture exactly.";
    case FindingCode::Gone:
      return Counted(n, "entry", "entries") + " of the capture before " + (one ? "is" : "are") +
             " not in this one: overwritten or cleared between the two captures.";
    case FindingCode::Full:
      break;
  }
  return "All " + std::to_string(kAuditSlots) +
         " slots hold an entry: a new entry can only replace an old one.";
}

namespace {

// The entries that repeat an earlier line of the list, the first of each line left alone.
void MarkRepeats(const std::vector<AuditEntry>& audit, const std::string& erased,
                 BlockHealth& health) {
  // Sorts positions instead of entries, because the flags are kept by position in the section.
  std::vector<std::size_t> order(audit.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Must be stable: equal lines stay in list order, so the first of them is the one left
  // unflagged. Lines A, B, A give the order 0, 2, 1, and position 2 is flagged.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return audit[a].Line < audit[b].Line; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::string& line = audit[order[k]].Line;
    // Erased lines are all alike and have a finding of their own, so they are not repeats.
    if (line == audit[order[k - 1]].Line && line != erased) {
      health.Flags[order[k]] |= FlagOf(FindingCode::Duplicate);
    }
  }
}

// New and gone against the capture before, line by line through both sorted lists: of equal
// lines, as many match as both have; erased memory is never gone.
void CompareWithBefore(const std::vector<AuditEntry>& audit,
                       const std::vector<std::string_view>& before, const std::string& erased,
                       BlockHealth& health, std::size_t& gone) {
  const std::vector<std::string_view> now = SortedLinesOf(audit);
  std::size_t matched = 0;
  std::size_t b = 0;
  std::size_t n = 0;
  // Each pass takes one distinct line of the capture before; both lists must be sorted alike. With
  // A, A, B before and A, C now, A matches once and is gone once, B is gone once, and C is left as
  // the one new entry.
  while (b < before.size()) {
    const std::string_view line = before[b];
    std::size_t had = 0;
    while (b < before.size() && before[b] == line) ++b, ++had;
    while (n < now.size() && now[n] < line) ++n;
    std::size_t has = 0;
    while (n < now.size() && now[n] == line) ++n, ++has;
    matched += std::min(had, has);
    if (had > has && line != erased) {
      gone += had - has;
      health.GoneLines.insert(health.GoneLines.end(), had - has, std::string(line));
    }
  }
  // Newest first, as the audit section lists them: a line begins with its time stamp.
  std::reverse(health.GoneLines.begin(), health.GoneLines.end());
  // Cannot wrap below zero, as each match uses up a line of this capture. Erased lines take part
  // in this count.
  health.NewSinceBefore = audit.size() - matched;
}

}  // namespace

BlockHealth ExamineCapture(const std::optional<UtcDateTime>& time,
                           const std::vector<AuditEntry>& audit,
                           const std::vector<std::string_view>* before, const StageSplit& split) {
  BlockHealth health;
  health.Flags.assign(audit.size(), 0);
  // Empty both for a missing time and for one that cannot be converted; then no entry is checked
  // against the capture's time and no rate is given.
  const std::optional<std::int64_t> seconds = time ? SecondsSinceEpoch(*time) : std::nullopt;
  const bool known = seconds.has_value();
  const std::int64_t captured = seconds.value_or(0);
  const std::string& erased = ErasedAuditLine();
  std::array<std::size_t, kFindingCodes> counts{};
  // Has to run before the loop, which counts the duplicate flags together with those it sets
  // itself.
  MarkRepeats(audit, erased, health);
  std::size_t events = 0;
  std::size_t inYear = 0;
  for (std::size_t i = 0; i < audit.size(); ++i) {
    const AuditEntry& entry = audit[i];
    FindingFlags& flags = health.Flags[i];
    if (entry.Line == erased) {
      // Erased memory is no event: it counts for nothing else.
      flags = FlagOf(FindingCode::Erased);
      ++counts[static_cast<std::size_t>(FindingCode::Erased)];
      continue;
    }
    ++events;
    const auto minutes = MinutesSinceEpoch(static_cast<int>(entry.Year), entry.Month, entry.Day,
                                           entry.Hour, entry.Minute);
    if (!minutes) {
      flags |= FlagOf(FindingCode::ImpossibleTime);
    } else if (known) {
      const std::int64_t at = *minutes * kSecondsPerMinute;
      const std::int64_t allowance = kLocalTimeAllowanceMinutes * kSecondsPerMinute;
      // An entry exactly 24 hours ahead is still accepted. It then counts for the year as well,
      // whose window runs from just after 365 days before the capture up to that allowance.
      if (at > captured + allowance) {
        flags |= FlagOf(FindingCode::AfterCapture);
      } else if (at > captured - kRateWindowDays * kMinutesPerDay * kSecondsPerMinute) {
        ++inYear;
      }
    }
    if (entry.Direction == AuditDirection::Neither) flags |= FlagOf(FindingCode::UnknownDirection);
    // An entry can count under several codes, for example as a duplicate with an unknown
    // direction.
    for (std::size_t code = 0; code < kFindingCodes; ++code) {
      if (code != static_cast<std::size_t>(FindingCode::Erased) && (flags & (1U << code)) != 0) {
        ++counts[code];
      }
    }
  }
  // Gone entries are not in this capture's list, so they go straight into the counts and have no
  // flag on any entry.
  if (before != nullptr) {
    CompareWithBefore(audit, *before, erased, health,
                      counts[static_cast<std::size_t>(FindingCode::Gone)]);
  }
  // Compares events, not slots in use, so an erased slot keeps the memory from being full.
  if (events >= kAuditSlots) counts[static_cast<std::size_t>(FindingCode::Full)] = kAuditSlots;
  for (std::size_t code = 0; code < kFindingCodes; ++code) {
    if (counts[code] > 0) health.Findings.push_back({static_cast<FindingCode>(code), counts[code]});
  }
  if (split.ImageGivesTheAuditSection) health.Slots = SlotsOf(split);
  if (known) {
    RateFacts rate;
    rate.EntriesInYear = inYear;
    // Adding 6, half the divisor, rounds to the nearest tenth: 30 entries give 306 / 12 = 25, that
    // is 2.5 a month.
    rate.EntriesPerMonthTenths = (std::uint64_t{inYear} * 10 + 6) / 12;
    // The min keeps the subtraction from wrapping when the list has more events than there are
    // slots.
    rate.FreeSlots = kAuditSlots - std::min(events, kAuditSlots);
    if (inYear > 0) {
      // Free slots divided by a twelfth of the year's entries, times ten, hence 120. With 100 free
      // and 30 entries, 12015 / 30 = 400, that is 40.0 months. Without entries there is nothing to
      // divide by and the value stays empty.
      rate.FreeSlotMonthsTenths = (std::uint64_t{rate.FreeSlots} * 120 + inYear / 2) / inYear;
    }
    health.Rate = rate;
  }
  return health;
}
