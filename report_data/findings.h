// What a complete capture's audit section and memory say about the logger, as the report shows
// it: slots of erased memory, time stamps that cannot exist or lie after the capture, entries
// of neither direction, repeats, entries gone since the capture before, a full memory; and, as
// facts rather than findings, how the 512 slots are used and how fast the logger fills them.
// Defined once, here, for the JSON, the summary and the view alike. Nothing here changes what a
// capture writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "report_data/audit_comparison.h"
#include "report_data/audit_entry.h"
#include "report_data/stage_split.h"

enum class FindingCode {
  Erased,            // the all-0xFF line: a slot of erased memory, no event
  ImpossibleTime,    // month, day, hour or minute out of range
  AfterCapture,      // more than 24 hours after the capture's header
  UnknownDirection,  // neither In nor Out
  Duplicate,         // repeats an earlier line of the same capture
  Gone,              // lines of the capture before that this one lacks
  Full,              // every slot holds an entry
};
inline constexpr std::size_t kFindingCodes = 7;

// "erased", "impossible-time", ...: the names in the data and the page.
const char* FindingCodeName(FindingCode code);

struct Finding {
  FindingCode Code = FindingCode::Erased;
  std::size_t Count = 0;
};

// The finding in words with its count: "3 slots read as erased memory (shown as entries of
// 2255); they are no events."
std::string FindingInWords(const Finding& finding);

// An entry's findings, one bit per code.
using FindingFlags = unsigned;
inline constexpr FindingFlags FlagOf(FindingCode code) { return 1U << static_cast<unsigned>(code); }
inline constexpr FindingFlags kTimeFindings = FlagOf(FindingCode::Erased) |
                                              FlagOf(FindingCode::ImpossibleTime) |
                                              FlagOf(FindingCode::AfterCapture);

// How the memory's 512 slots are used, as the dumps rebuilt them.
struct SlotFacts {
  std::size_t Holding = 0;      // a slot with an entry (erased ones included)
  std::size_t Empty = 0;        // marked empty (year 0 or '-')
  std::size_t NeverFilled = 0;  // no dump line filled any of its bytes
  std::size_t BytesFilled = 0;
};

// How fast the logger fills its slots, from the entries of the 365 days before the capture.
struct RateFacts {
  std::size_t EntriesInYear = 0;
  std::uint64_t EntriesPerMonthTenths = 0;  // a twelfth of them, in tenths
  std::size_t FreeSlots = 0;                // the slots that hold no event
  // How many months the free slots last at that rate, in tenths; nothing when there was no
  // entry in that year.
  std::optional<std::uint64_t> FreeSlotMonthsTenths;
};

struct BlockHealth {
  std::vector<Finding> Findings;       // in the order of the codes, counts above 0 only
  std::vector<FindingFlags> Flags;     // one for each audit entry, in the section's order
  std::vector<std::string> GoneLines;  // the lines of the capture before that are gone
  // Entries the complete capture before did not have (compared as lines, repeats counted);
  // nothing when there was none before.
  std::optional<std::size_t> NewSinceBefore;
  // Known when the dumps' image gives the audit section, so that slots and entries agree.
  std::optional<SlotFacts> Slots;
  // Known when the header's time can exist.
  std::optional<RateFacts> Rate;
};

// The health of a complete capture: its header's time, its audit entries (newest first), the
// sorted lines of the complete capture before it (nullptr for none) and where its stages lie.
BlockHealth ExamineCapture(const std::optional<UtcDateTime>& time,
                           const std::vector<AuditEntry>& audit,
                           const std::vector<std::string_view>* before, const StageSplit& split);

// The audit line of a slot of erased memory (all 32 bytes 0xFF).
const std::string& ErasedAuditLine();
