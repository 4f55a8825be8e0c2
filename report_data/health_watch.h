// Follows a report's blocks as the reader finds them and knows, at each block's end, where its
// stages lie and, for a complete capture, its findings and facts (against the complete
// capture before it). The writers that need a block's health each hold one.
#pragma once

#include <optional>
#include <vector>

#include "report_data/findings.h"
#include "report_data/report_events.h"
#include "report_data/stage_split.h"

class HealthWatch {
 public:
  void BlockBegins(const std::optional<UtcDateTime>& time);
  void Reply(const LineView& line) { Splitter.Reply(line.Text, line.CutBytes); }
  void AuditSectionBegins() { Complete = true; }
  void Audit(const LineView& line, const AuditLine& entry) {
    Entries.push_back(AuditEntryOf(entry, line.Text));
  }
  // The block has ended: its split, and its health when it is complete, are known until the
  // next block begins.
  void BlockEnds();

  bool IsComplete() const { return Complete; }
  const StageSplit& Split() const { return *Stages; }
  // Empty for a capture that was cut short.
  const BlockHealth& Health() const { return Examined; }

 private:
  std::optional<UtcDateTime> Time;
  bool Complete = false;
  StageSplitter Splitter;
  std::vector<AuditEntry> Entries;
  const StageSplit* Stages = nullptr;  // the splitter's, until the next block
  BlockHealth Examined;
  // The complete capture before: its entries, and their lines sorted.
  bool HaveBefore = false;
  std::vector<AuditEntry> Before;
  std::vector<std::string_view> BeforeLines;
};
