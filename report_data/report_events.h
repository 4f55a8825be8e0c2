// What the reader finds in a report file, in the order of the file: the events that every
// writer of reports as data takes (JSON, JSON Lines, CSV, the summary, the view), each
// overriding only those it needs, and a tee that hands them to several writers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/report_format.h"
#include "platform/clock.h"

// One line of the file as the reader hands it on; its text lives only during the call.
struct LineView {
  std::size_t Number = 0;      // 1-based, in the file
  std::string_view Text;       // without its line end
  std::uint64_t CutBytes = 0;  // bytes past the kept beginning of an overlong line
};

// A line kept beyond the call that handed it on.
struct ReportLine {
  std::size_t Number = 0;
  std::string Text;
  std::uint64_t CutBytes = 0;
};

inline ReportLine OwnedLine(const LineView& line) {
  return {line.Number, std::string(line.Text), line.CutBytes};
}

struct ReportTotals {
  std::size_t LineCount = 0;
  std::string LineEnding;  // "CRLF", "CRCRLF", "LF", "mixed", or "none"
  std::size_t BlockCount = 0;
  std::size_t UnplacedCount = 0;  // leading lines and every block's unplaced lines
  std::size_t CutLineCount = 0;
};

class ReportEvents {
 public:
  virtual ~ReportEvents() = default;
  // A line before the first header.
  virtual void Leading(const LineView& /*line*/) {}
  // `time` is nothing when the header's date cannot exist.
  virtual void BlockBegins(const LineView& /*header*/, const std::optional<UtcDateTime>& /*time*/) {
  }
  virtual void Reply(const LineView& /*line*/) {}
  virtual void AuditSectionBegins() {}
  virtual void Audit(const LineView& /*line*/, const AuditLine& /*entry*/) {}
  // A line of the block that is none of the above.
  virtual void Unplaced(const LineView& /*line*/) {}
  virtual void BlockEnds() {}
  virtual void End(const ReportTotals& /*totals*/) {}
};

// Hands every event to each of its writers in turn; a nullptr among them is passed over.
class EventTee final : public ReportEvents {
 public:
  EventTee(std::initializer_list<ReportEvents*> writers) {
    for (ReportEvents* writer : writers) {
      if (writer != nullptr) Writers.push_back(writer);
    }
  }

  void Leading(const LineView& line) override {
    for (ReportEvents* w : Writers) w->Leading(line);
  }
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    for (ReportEvents* w : Writers) w->BlockBegins(header, time);
  }
  void Reply(const LineView& line) override {
    for (ReportEvents* w : Writers) w->Reply(line);
  }
  void AuditSectionBegins() override {
    for (ReportEvents* w : Writers) w->AuditSectionBegins();
  }
  void Audit(const LineView& line, const AuditLine& entry) override {
    for (ReportEvents* w : Writers) w->Audit(line, entry);
  }
  void Unplaced(const LineView& line) override {
    for (ReportEvents* w : Writers) w->Unplaced(line);
  }
  void BlockEnds() override {
    for (ReportEvents* w : Writers) w->BlockEnds();
  }
  void End(const ReportTotals& totals) override {
    for (ReportEvents* w : Writers) w->End(totals);
  }

 private:
  std::vector<ReportEvents*> Writers;
};
