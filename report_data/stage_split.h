// Where the stages lie among a block's reply lines. The report marks no stage: the memory
// stages (3 and 4) are the first run of dump lines, up to the end of a run whose memory image
// gives the block's audit section as the report holds it (where it has one). The split is
// found as the lines come, so that a reader that streams knows it at the block's end without
// keeping the lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/memory_image.h"
#include "report_data/audit_entry.h"
#include "report_data/report_events.h"

// Which bytes of the memory image the dump lines filled: 32 bits for each slot of 32 bytes, so
// that a slot, and the image, tell at once whether any was.
class FilledBytes {
 public:
  bool operator[](std::size_t at) const { return ((Masks[at / 32] >> (at % 32)) & 1U) != 0; }
  void Set(std::size_t at) { Masks[at / 32] |= std::uint32_t{1} << (at % 32); }
  bool AnyInSlot(std::size_t slot) const { return Masks[slot] != 0; }
  bool Any() const;
  std::size_t Count() const;
  void Clear() { Masks.fill(0); }

 private:
  std::array<std::uint32_t, kMemoryImageBytes / 32> Masks{};
};

struct StageSplit {
  std::size_t MemoryBegin = 0;  // lines [0, MemoryBegin): stages 1 and 2
  std::size_t MemoryEnd = 0;    // [MemoryBegin, MemoryEnd): 3 and 4; the rest: 5 to 7
  bool HasDumpLines = false;
  bool ImageGivesTheAuditSection = false;
  MemoryImageBytes Image = {};
  FilledBytes Filled;
};

// One splitter serves block after block: it keeps its room (a memory image for each place
// where the memory stages may end) from one to the next.
class StageSplitter {
 public:
  StageSplitter();
  // A new block begins.
  void Reset();
  // The next reply line of the block.
  void Reply(std::string_view text, std::uint64_t cutBytes);
  // The split of the lines so far, valid until the next Reset. `audit` is the block's audit
  // section when it has one (nullptr when the capture was cut short).
  const StageSplit& Finish(const std::vector<AuditEntry>* audit);

 private:
  // The image up to a place where the memory stages may end (its MemoryEnd).
  using Candidate = StageSplit;
  void KeepCandidate();

  std::size_t Count = 0;
  bool SeenDumpLine = false;
  std::size_t MemoryBegin = 0;
  bool LastWasDump = false;
  std::size_t LastAddress = 0;
  Candidate Running;
  std::vector<Candidate> Candidates;  // the first CandidateCount of them hold this block's
  std::size_t CandidateCount = 0;
  MemoryImageBytes Probe = {};  // where a line is tried before it counts
  std::string Terminated;       // the line as the dump parser reads it: up to a NUL
};

// The split of lines kept whole.
StageSplit SplitIntoStages(const std::vector<ReportLine>& lines,
                           const std::vector<AuditEntry>* audit);

// True when the memory image, sorted newest first as a capture sorts it, gives `audit` line
// for line.
bool ImageGivesAuditSection(const MemoryImageBytes& image, const std::vector<AuditEntry>& audit);
