// Where the stages lie among a block's reply lines. The report marks no stage: the memory
// stages (3 and 4) are the first run of dump lines, up to the end of a run whose memory image
// gives the block's audit section as the report holds it (where it has one). The split is
// found as the lines come, so that a reader that streams knows it at the block's end without
// keeping the lines.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/memory_image.h"
#include "report_data/audit_entry.h"
#include "report_data/report_events.h"

struct StageSplit {
  std::size_t MemoryBegin = 0;  // lines [0, MemoryBegin): stages 1 and 2
  std::size_t MemoryEnd = 0;    // [MemoryBegin, MemoryEnd): 3 and 4; the rest: 5 to 7
  bool HasDumpLines = false;
  bool ImageGivesTheAuditSection = false;
  MemoryImageBytes Image = {};
  std::bitset<kMemoryImageBytes> Filled;
};

class StageSplitter {
 public:
  // The next reply line of the block.
  void Reply(std::string_view text, std::uint64_t cutBytes);
  // The split of the lines so far. `audit` is the block's audit section when it has one
  // (nullptr when the capture was cut short).
  StageSplit Finish(const std::vector<AuditEntry>* audit);

 private:
  struct Candidate {
    std::size_t End = 0;
    MemoryImageBytes Image = {};
    std::bitset<kMemoryImageBytes> Filled;
  };
  void KeepCandidate();

  std::size_t Count = 0;
  bool SeenDumpLine = false;
  std::size_t MemoryBegin = 0;
  bool LastWasDump = false;
  std::size_t LastAddress = 0;
  Candidate Running;
  std::vector<Candidate> Candidates;
  MemoryImageBytes Probe = {};  // where a line is tried before it counts
  std::string Terminated;       // the line as the dump parser reads it: up to a NUL
};

// The split of lines kept whole.
StageSplit SplitIntoStages(const std::vector<ReportLine>& lines,
                           const std::vector<AuditEntry>* audit);

// True when the memory image, sorted newest first as a capture sorts it, gives `audit` line
// for line.
bool ImageGivesAuditSection(const MemoryImageBytes& image, const std::vector<AuditEntry>& audit);
