#include "report_data/stage_split.h"

#include <cstring>

#include "capture/audit_log.h"

namespace {

// A stage's dump is one run or a few: more ends than this are no capture's.
constexpr std::size_t kMostEndsTried = 8;

std::size_t EntriesHeld(const MemoryImageBytes& image) {
  std::size_t held = 0;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    held += AuditRecord(image + slot * kAuditRecordBytes).HoldsEntry() ? 1 : 0;
  }
  return held;
}

}  // namespace

bool ImageGivesAuditSection(const MemoryImageBytes& image, const std::vector<AuditEntry>& audit) {
  // As many entries first: only then is the sort worth its time.
  if (EntriesHeld(image) != audit.size()) return false;
  MemoryImageBytes sorted;
  std::memcpy(sorted, image, sizeof sorted);
  SortAuditRecords(sorted);
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(sorted + slot * kAuditRecordBytes);
    if (!record.HoldsEntry()) continue;
    if (next >= audit.size() || FormatAuditLine(record) != audit[next].Line) return false;
    ++next;
  }
  return next == audit.size();
}

void StageSplitter::Reply(std::string_view text, std::uint64_t cutBytes) {
  Terminated.assign(text.substr(0, text.find('\0')));
  StoredRun run;
  const bool dump = LoadHexDumpLine(Probe, Terminated.c_str(), &run) == 1 && cutBytes == 0;
  const std::size_t line = Count++;
  if (!SeenDumpLine && !dump) return;
  if (!SeenDumpLine) {
    SeenDumpLine = true;
    MemoryBegin = line;
  } else if (LastWasDump && (!dump || run.First <= LastAddress)) {
    // A run of dump lines ends before this line: the memory stages may end here.
    Running.End = line;
    KeepCandidate();
  }
  // Every line from the first dump line on goes into the image, as far as it is one.
  std::memcpy(Running.Image + run.First, Probe + run.First, run.Count);
  for (std::size_t at = run.First; at < run.First + run.Count; ++at) Running.Filled.set(at);
  LastWasDump = dump;
  LastAddress = run.First;
}

void StageSplitter::KeepCandidate() {
  if (Candidates.size() < kMostEndsTried) Candidates.push_back(Running);
}

StageSplit StageSplitter::Finish(const std::vector<AuditEntry>* audit) {
  StageSplit split;
  if (!SeenDumpLine) {
    split.MemoryBegin = split.MemoryEnd = Count;
    return split;
  }
  if (LastWasDump) {
    Running.End = Count;
    KeepCandidate();
  }
  split.HasDumpLines = true;
  split.MemoryBegin = MemoryBegin;
  // A run of dump lines always ends somewhere: there is a first candidate.
  const Candidate* chosen = &Candidates.front();
  if (audit != nullptr) {
    for (const Candidate& candidate : Candidates) {
      if (ImageGivesAuditSection(candidate.Image, *audit)) {
        chosen = &candidate;
        split.ImageGivesTheAuditSection = true;
        break;
      }
    }
  }
  split.MemoryEnd = chosen->End;
  std::memcpy(split.Image, chosen->Image, sizeof split.Image);
  split.Filled = chosen->Filled;
  return split;
}

StageSplit SplitIntoStages(const std::vector<ReportLine>& lines,
                           const std::vector<AuditEntry>* audit) {
  StageSplitter splitter;
  for (const ReportLine& line : lines) splitter.Reply(line.Text, line.CutBytes);
  return splitter.Finish(audit);
}
