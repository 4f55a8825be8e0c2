/*
 * Treats two captures' audit entries as lines with repeats: one side becomes a count per line or a
 * sorted list of views, and an entry is new when no count is left for its line.
 */
#include "report_data/audit_comparison.h"

#include <algorithm>

LineCounts CountsOf(const std::vector<AuditEntry>& entries) {
  LineCounts counts;
  for (const AuditEntry& entry : entries) ++counts[entry.Line];
  return counts;
}

std::vector<std::string_view> SortedLinesOf(const std::vector<AuditEntry>& entries) {
  std::vector<std::string_view> lines;
  lines.reserve(entries.size());
  for (const AuditEntry& entry : entries) lines.emplace_back(entry.Line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<bool> NewMarks(const std::vector<AuditEntry>& entries, const LineCounts& before) {
  LineCounts left = before;
  std::vector<bool> marks(entries.size(), false);
  // Goes from the back, oldest entry first, so the older of equal lines use up the counts. With a
  // line counted twice before and listed three times now, only its first place in the list is
  // marked.
  for (std::size_t i = entries.size(); i-- > 0;) {
    auto found = left.find(entries[i].Line);
    if (found != left.end() && found->second > 0) {
      --found->second;
    } else {
      marks[i] = true;
    }
  }
  return marks;
}

std::size_t NewCount(const std::vector<AuditEntry>& entries, const LineCounts& before) {
  const std::vector<bool> marks = NewMarks(entries, before);
  return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
}
