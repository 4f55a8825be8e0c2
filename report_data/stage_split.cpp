#include "report_data/stage_split.h"

#include <algorithm>
#include <bit>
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

bool FilledBytes::Any() const {
  return std::any_of(Masks.begin(), Masks.end(), [](std::uint32_t mask) { return mask != 0; });
}

std::size_t FilledBytes::Count() const {
  std::size_t count = 0;
  for (const std::uint32_t mask : Masks) count += static_cast<std::size_t>(std::popcount(mask));
  return count;
}

bool ImageGivesAuditSection(const MemoryImageBytes& image, const std::vector<AuditEntry>& audit) {
  // As many entries first: only then is the order worth finding.
  if (EntriesHeld(image) != audit.size()) return false;
  // The capture's sort is stable, newest first: among the slots that hold an entry, that is
  // the order a stable sort by time stamp gives them.
  std::vector<const unsigned char*> held;
  held.reserve(audit.size());
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const unsigned char* record = image + slot * kAuditRecordBytes;
    if (AuditRecord(record).HoldsEntry()) held.push_back(record);
  }
  std::stable_sort(held.begin(), held.end(), [](const unsigned char* a, const unsigned char* b) {
    return CompareAuditRecords(AuditRecord(a), AuditRecord(b)) < 0;
  });
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (FormatAuditLine(AuditRecord(held[i])) != audit[i].Line) return false;
  }
  return true;
}

StageSplitter::StageSplitter() { Candidates.reserve(kMostEndsTried); }

void StageSplitter::Reset() {
  Count = 0;
  SeenDumpLine = false;
  MemoryBegin = 0;
  LastWasDump = false;
  LastAddress = 0;
  std::memset(Running.Image, 0, sizeof Running.Image);
  Running.Filled.Clear();
  CandidateCount = 0;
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
    Running.MemoryEnd = line;
    KeepCandidate();
  }
  // Every line from the first dump line on goes into the image, as far as it is one.
  std::memcpy(Running.Image + run.First, Probe + run.First, run.Count);
  for (std::size_t at = run.First; at < run.First + run.Count; ++at) Running.Filled.Set(at);
  LastWasDump = dump;
  LastAddress = run.First;
}

void StageSplitter::KeepCandidate() {
  if (CandidateCount == kMostEndsTried) return;
  if (CandidateCount == Candidates.size()) Candidates.emplace_back();
  Candidates[CandidateCount++] = Running;
}

const StageSplit& StageSplitter::Finish(const std::vector<AuditEntry>* audit) {
  if (!SeenDumpLine) {
    Running.MemoryBegin = Running.MemoryEnd = Count;
    Running.HasDumpLines = Running.ImageGivesTheAuditSection = false;
    return Running;
  }
  // A run of dump lines always ends somewhere: before a line, or at the last.
  const bool endsWithTheLastLine = LastWasDump;
  if (endsWithTheLastLine) Running.MemoryEnd = Count;
  const bool lastIsTried = endsWithTheLastLine && CandidateCount < kMostEndsTried;
  StageSplit* chosen = CandidateCount > 0 ? &Candidates.front() : &Running;
  bool gives = false;
  const auto tryCandidate = [&](StageSplit& candidate) {
    if (gives || audit == nullptr || !ImageGivesAuditSection(candidate.Image, *audit)) return;
    chosen = &candidate;
    gives = true;
  };
  for (std::size_t i = 0; i < CandidateCount; ++i) tryCandidate(Candidates[i]);
  if (lastIsTried) tryCandidate(Running);
  chosen->MemoryBegin = MemoryBegin;
  chosen->HasDumpLines = true;
  chosen->ImageGivesTheAuditSection = gives;
  return *chosen;
}

StageSplit SplitIntoStages(const std::vector<ReportLine>& lines,
                           const std::vector<AuditEntry>* audit) {
  StageSplitter splitter;
  for (const ReportLine& line : lines) splitter.Reply(line.Text, line.CutBytes);
  return splitter.Finish(audit);
}
