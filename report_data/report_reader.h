// Reading a report file back: its blocks (one per capture), each with its header time, its
// reply lines and its audit entries. Takes files as this program writes them and as older
// tools of the same format did: lines ending in CR CR LF (a Windows program writing CR LF in
// text mode), a block cut short by a failed capture, a last line without its line end, any
// byte values. Nothing is dropped: a line that fits nowhere is kept as unplaced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "report_data/audit_entry.h"

struct ReportLine {
  std::size_t Number = 0;  // 1-based, in the file
  std::string Text;        // without its line end
};

struct ReportBlock {
  ReportLine Header;
  std::optional<UtcDateTime> Time;  // nothing when the header's date is impossible
  std::vector<ReportLine> Lines;    // the reply lines
  bool HasAuditSection = false;
  std::vector<AuditEntry> Audit;
  std::vector<ReportLine> Unplaced;  // lines of the block that are none of the above
};

struct ReportContents {
  std::string LineEnding;  // "CRLF", "CRCRLF" or "LF": what most lines end with
  std::size_t LineCount = 0;
  std::vector<ReportLine> Leading;  // lines before the first header
  std::vector<ReportBlock> Blocks;
  std::size_t UnplacedCount() const;
};

ReportContents ReadReport(std::string_view bytes);
