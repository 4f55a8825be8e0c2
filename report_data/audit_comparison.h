// Two captures' audit entries compared as lines, repeats counted: which entries of the newer
// one the older did not have, and how many of the older's it lacks.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report_data/audit_entry.h"

using LineCounts = std::map<std::string, std::size_t, std::less<>>;

LineCounts CountsOf(const std::vector<AuditEntry>& entries);

// The lines of `entries`, sorted, as views into them: for comparing one capture with the next
// without copying a line.
std::vector<std::string_view> SortedLinesOf(const std::vector<AuditEntry>& entries);

// Which of `entries` (newest first) are new against `before`: of equal lines, the newest are
// the new ones.
std::vector<bool> NewMarks(const std::vector<AuditEntry>& entries, const LineCounts& before);
std::size_t NewCount(const std::vector<AuditEntry>& entries, const LineCounts& before);
