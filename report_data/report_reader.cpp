#include "report_data/report_reader.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "capture/report_format.h"

namespace {

// The lines of the file split at LF; the last one may have no line end.
std::vector<std::string_view> SplitAtLineFeeds(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

std::size_t TrailingCarriageReturns(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::size_t count = 0;
  while (count < line.size() && line[line.size() - 1 - count] == '\r') ++count;
  return count;
}

// A line end is LF, CR LF, or CR CR LF (CR LF written by a Windows program in text mode).
constexpr std::size_t kMostLineEndReturns = 2;

struct SplitLine {
  std::string Text;
  std::size_t StrippedReturns = 0;  // CRs taken as part of the line end
  const char* Ending = nullptr;     // "LF", "CRLF", "CRCRLF"; nullptr for a last line without
};

SplitLine WithoutLineEnd(std::string_view line) {
  SplitLine split;
  if (line.empty() || line.back() != '\n') {
    split.Text = std::string(line);
    return split;
  }
  line.remove_suffix(1);
  split.StrippedReturns = std::min(TrailingCarriageReturns(line), kMostLineEndReturns);
  line.remove_suffix(split.StrippedReturns);
  split.Text = std::string(line);
  static constexpr const char* kEndings[] = {"LF", "CRLF", "CRCRLF"};
  split.Ending = kEndings[split.StrippedReturns];
  return split;
}

// An audit text may itself end in CR: then the line end took one CR too many.
std::optional<AuditEntry> ParseAuditLineOf(const SplitLine& line) {
  std::string text = line.Text;
  for (std::size_t restored = 0;; ++restored) {
    if (auto entry = ParseAuditEntry(text)) return entry;
    if (restored == line.StrippedReturns) return std::nullopt;
    text.push_back('\r');
  }
}

}  // namespace

std::size_t ReportContents::UnplacedCount() const {
  std::size_t count = Leading.size();
  for (const ReportBlock& block : Blocks) count += block.Unplaced.size();
  return count;
}

ReportContents ReadReport(std::string_view bytes) {
  ReportContents contents;
  std::vector<SplitLine> split;
  std::set<std::string> endings;
  for (const std::string_view line : SplitAtLineFeeds(bytes)) {
    split.push_back(WithoutLineEnd(line));
    if (split.back().Ending != nullptr) endings.insert(split.back().Ending);
  }
  contents.LineEnding = endings.empty() ? "none" : endings.size() == 1 ? *endings.begin() : "mixed";
  std::vector<std::string> lines;
  lines.reserve(split.size());
  for (const SplitLine& line : split) lines.push_back(line.Text);
  contents.LineCount = lines.size();

  ReportBlock* block = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ReportLine line{i + 1, lines[i]};
    UtcDateTime time;
    bool valid = false;
    if (ParseHeaderLine(line.Text, time, valid)) {
      // The empty line before a header is the block's own first line.
      if (i > 0 && lines[i - 1].empty()) {
        std::vector<ReportLine>& before = block == nullptr ? contents.Leading : block->Unplaced;
        if (!before.empty() && before.back().Number == i && before.back().Text.empty()) {
          before.pop_back();
        }
      }
      contents.Blocks.push_back({});
      block = &contents.Blocks.back();
      block->Header = line;
      if (valid) block->Time = time;
      continue;
    }
    if (block == nullptr) {
      contents.Leading.push_back(line);
      continue;
    }
    // Reply lines are never empty: an empty line comes before "Audit Log." or a header.
    if (line.Text.empty() && !block->HasAuditSection && i + 1 < lines.size() &&
        lines[i + 1] == kAuditHeading) {
      block->HasAuditSection = true;
      ++i;
      continue;
    }
    if (block->HasAuditSection) {
      if (auto entry = ParseAuditLineOf(split[i])) {
        block->Audit.push_back(std::move(*entry));
      } else {
        block->Unplaced.push_back(line);
      }
      continue;
    }
    if (line.Text.empty()) {
      block->Unplaced.push_back(line);
    } else {
      block->Lines.push_back(line);
    }
  }
  // A file that ends in a line end leaves no line after it: SplitAtLineFeeds made none.
  return contents;
}
