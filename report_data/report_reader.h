// Reading a report file back: its blocks (one per capture), each with its header time, its
// reply lines and its audit entries. Takes files as this program writes them and as older
// tools of the same format did: lines ending in CR CR LF (a Windows program writing CR LF in
// text mode), a block cut short by a failed capture, a last line without its line end, any
// byte values. Nothing is dropped: a line that fits nowhere is kept as unplaced.
//
// The reader streams: it is fed the file a piece at a time and tells what it finds as it
// finds it, so that memory stays the same whatever the file's size. A line longer than
// kMaxKeptLineBytes is kept as its beginning, and the rest of it counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "report_data/audit_entry.h"
#include "report_data/report_events.h"

inline constexpr std::size_t kMaxKeptLineBytes = 64 * 1024;

class ReportReader {
 public:
  explicit ReportReader(ReportEvents& events) : Events(events) {}

  void Feed(std::string_view bytes);
  // The end of the file: the last line (one without its line end), the last block, the totals.
  void Finish();
  // What was counted so far (all of it after Finish).
  const ReportTotals& Totals() const { return Counted; }

 private:
  enum class Ending { None, LF, CRLF, CRCRLF };
  // The line end of an LF after `returns` CRs (0 to 2).
  static Ending EndingAfter(std::size_t returns) {
    return returns == 0 ? Ending::LF : returns == 1 ? Ending::CRLF : Ending::CRCRLF;
  }
  enum class Section { BeforeFirstHeader, Replies, AuditSection };

  void TakeLine(std::string_view text, std::uint64_t lineBytes, std::size_t strippedReturns,
                Ending ending);
  void PlaceLine(const LineView& line, std::size_t strippedReturns);
  void LetGoOfHeldEmptyLine();
  void Unplaced(const LineView& line);

  ReportEvents& Events;
  // The line being read when a piece of the file ended inside it.
  std::string Partial;
  std::uint64_t PartialBytes = 0;  // all its bytes, also those not kept
  char PartialTail[2] = {0, 0};    // its last two bytes, for the CRs of its line end
  bool InLine = false;

  Section Where = Section::BeforeFirstHeader;
  // An empty line is held until the next: before a header it is the block's own first line,
  // before "Audit Log." it is the audit section's.
  std::optional<std::size_t> HeldEmptyLine;
  // The CRs of the block's header's line end: the program that wrote the block ended every
  // line so.
  std::size_t HeaderReturns = 0;
  ReportTotals Counted;
  unsigned EndingsSeen = 0;  // one bit per Ending
};

class ReportInput;

enum class FeedEnd { Whole, Stopped, ReadFailed };

// Feeds `reader` from `input` a piece at a time (1 MiB) until the input ends, or until
// `afterPiece` (when given) returns false. Does not finish the reader. ReadFailed with the
// reason when the input could not be read.
FeedEnd FeedFromInput(ReportInput& input, ReportReader& reader, std::string& reason,
                      const std::function<bool()>& afterPiece = {});

// Whether a file is a report: it holds a block header. The file is read only as far as the
// first header (a report's is on its second line). Unreadable with the reason when it could
// not be read. The file is opened only if it is a regular file (NoReport otherwise, with the
// reason): nothing waits on a FIFO or device.
enum class ReportCheck { Report, NoReport, Unreadable };
ReportCheck CheckForReport(const std::string& path, std::string& reason);
// The same of an input already open; it has then been read some way, not rewound.
ReportCheck CheckForReport(ReportInput& input, std::string& reason);

// A report read whole into memory: for small files and tests. The streaming writers do not
// use it.
struct ReportBlock {
  ReportLine Header;
  std::optional<UtcDateTime> Time;
  std::vector<ReportLine> Lines;
  bool HasAuditSection = false;
  std::vector<AuditEntry> Audit;
  std::vector<ReportLine> Unplaced;
};

struct ReportContents {
  std::string LineEnding;
  std::size_t LineCount = 0;
  std::vector<ReportLine> Leading;
  std::vector<ReportBlock> Blocks;
  std::size_t UnplacedCount() const;
};

ReportContents ReadReport(std::string_view bytes);

// Reads a report in memory to its end, telling `events` what it finds.
void ReadBytesInto(std::string_view bytes, ReportEvents& events);
