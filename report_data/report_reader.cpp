/*
 * Cuts a stream of bytes into lines and sorts them into blocks, telling a ReportEvents what it
 * finds. Feed joins lines split between pieces and strips their line ends, TakeLine numbers them,
 * and PlaceLine picks the event from the line's text and the section it stands in. Finish must
 * follow the last Feed: it hands on an unended last line and a held empty line and closes the open
 * block. The remaining functions run this reader to gather a report in memory or to look for its
 * first header.
 */
#include "report_data/report_reader.h"

#include <algorithm>
#include <cstring>

#include "capture/report_format.h"
#include "platform/folder_walk.h"
#include "platform/report_input.h"

namespace {

// A line end is LF, CR LF, or CR CR LF (CR LF written by a Windows program in text mode).
constexpr std::size_t kMostLineEndReturns = 2;

// Stops at two, so a third CR belongs to the text: "ab" with three CRs after it gives 2 and keeps
// "ab" and one CR.
std::size_t TrailingReturns(std::string_view text) {
  std::size_t count = 0;
  while (count < kMostLineEndReturns && count < text.size() &&
         text[text.size() - 1 - count] == '\r') {
    ++count;
  }
  return count;
}

}  // namespace

void ReportReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                         : bytes.size();
    const std::string_view piece = bytes.substr(0, end);
    if (found != nullptr && !InLine) {
      // The whole line lies in this piece of the file: no copy.
      const std::size_t returns = TrailingReturns(piece);
      const std::string_view kept =
          piece.substr(0, std::min(piece.size() - returns, kMaxKeptLineBytes));
      TakeLine(kept, piece.size() - returns, returns, EndingAfter(returns));
      bytes.remove_prefix(end + 1);
      continue;
    }
    // A piece of a line: kept up to the limit, counted beyond it.
    InLine = true;
    if (Partial.size() < kMaxKeptLineBytes + kMostLineEndReturns) {
      Partial.append(piece.substr(0, kMaxKeptLineBytes + kMostLineEndReturns - Partial.size()));
    }
    // Only the last two bytes can matter, and a shorter piece shifts in what it has. If "abc" and
    // a CR end one piece and the LF begins the next, the second piece is empty and the tail still
    // ends in the CR: 4 bytes, 1 return, content 3.
    for (std::size_t i = piece.size() > 2 ? piece.size() - 2 : 0; i < piece.size(); ++i) {
      PartialTail[0] = PartialTail[1];
      PartialTail[1] = piece[i];
    }
    PartialBytes += piece.size();
    if (found == nullptr) return;
    std::size_t returns = 0;
    // PartialTail is not cleared between lines; the check against PartialBytes keeps a short line
    // from counting the CRs of an earlier one.
    while (returns < kMostLineEndReturns && returns < PartialBytes &&
           PartialTail[1 - returns] == '\r') {
      ++returns;
    }
    const std::uint64_t content = PartialBytes - returns;
    const std::string_view kept(Partial.data(),
                                std::min<std::uint64_t>(content, kMaxKeptLineBytes));
    TakeLine(kept, content, returns, EndingAfter(returns));
    Partial.clear();
    PartialBytes = 0;
    InLine = false;
    bytes.remove_prefix(end + 1);
  }
}

void ReportReader::Finish() {
  if (InLine && PartialBytes > 0) {
    // A last line without its line end keeps every byte, CRs included.
    const std::string_view kept(Partial.data(),
                                std::min<std::uint64_t>(PartialBytes, kMaxKeptLineBytes));
    TakeLine(kept, PartialBytes, 0, Ending::None);
  }
  Partial.clear();
  PartialBytes = 0;
  InLine = false;
  // Must come before BlockEnds and the reset of Where: the empty line belongs to the block still
  // open, or to the leading lines when there was no header.
  LetGoOfHeldEmptyLine();
  if (Where != Section::BeforeFirstHeader) Events.BlockEnds();
  Where = Section::BeforeFirstHeader;
  static constexpr const char* kNames[] = {"none", "LF", "CRLF", "CRCRLF"};
  const unsigned endings = EndingsSeen & ~1U;  // a last line without its end does not count
  if (endings == 0) {
    Counted.LineEnding = "none";
  } else if ((endings & (endings - 1)) != 0) {
    // More than one bit is set: LF gives 2 and CRLF 4, together 6, and 6 & 5 is not 0. CRLF alone
    // gives 4 & 3, which is 0, and the loop then finds kind 2.
    Counted.LineEnding = "mixed";
  } else {
    for (unsigned kind = 1; kind < 4; ++kind) {
      if (endings == (1U << kind)) Counted.LineEnding = kNames[kind];
    }
  }
  Events.End(Counted);
}

void ReportReader::TakeLine(std::string_view text, std::uint64_t lineBytes,
                            std::size_t strippedReturns, Ending ending) {
  EndingsSeen |= 1U << static_cast<unsigned>(ending);
  LineView line;
  line.Number = ++Counted.LineCount;
  line.Text = text;
  line.CutBytes = lineBytes - text.size();
  if (line.CutBytes > 0) ++Counted.CutLineCount;
  // The kept text of a cut line stops before its real end, so no CRs may be put back there. A line
  // of 70000 bytes keeps 65536 and has CutBytes 4464.
  PlaceLine(line, line.CutBytes > 0 ? 0 : strippedReturns);
}

void ReportReader::PlaceLine(const LineView& line, std::size_t strippedReturns) {
  UtcDateTime time;
  bool valid = false;
  // Headers are looked for first, in whatever section, so a block cut short ends where the next
  // begins. One whose time is not valid still begins a block, without a time.
  if (line.CutBytes == 0 && ParseHeaderLine(line.Text, time, valid)) {
    // The empty line before a header is the block's own first line.
    HeldEmptyLine.reset();
    if (Where != Section::BeforeFirstHeader) Events.BlockEnds();
    Where = Section::Replies;
    HeaderReturns = strippedReturns;
    ++Counted.BlockCount;
    Events.BlockBegins(line, valid ? std::optional<UtcDateTime>(time) : std::nullopt);
    return;
  }
  if (HeldEmptyLine) {
    // The heading counts only right after an empty line and among the replies; elsewhere it is
    // handled as an ordinary line of its section.
    if (Where == Section::Replies && line.Text == kAuditHeading && line.CutBytes == 0) {
      HeldEmptyLine.reset();
      Where = Section::AuditSection;
      Events.AuditSectionBegins();
      return;
    }
    // Told before the current line, so that line numbers reach the events in rising order. Of two
    // empty lines in a row, the first is let go here and the second held.
    LetGoOfHeldEmptyLine();
  }
  if (line.Text.empty() && line.CutBytes == 0) {
    HeldEmptyLine = line.Number;
    return;
  }
  switch (Where) {
    case Section::BeforeFirstHeader:
      ++Counted.UnplacedCount;
      Events.Leading(line);
      return;
    case Section::Replies:
      Events.Reply(line);
      return;
    case Section::AuditSection:
      break;
  }
  // An audit text may itself end in CR: a line end with more CRs than the header's took the
  // text's own with it.
  const std::size_t textReturns =
      strippedReturns > HeaderReturns ? strippedReturns - HeaderReturns : 0;
  // With a header ended by CR LF and an audit line by CR CR LF, textReturns is 1 and one CR goes
  // back. The string stands outside the if because text views it until the event is sent.
  std::string restored;
  std::string_view text = line.Text;
  if (textReturns > 0) {
    restored.assign(line.Text);
    restored.append(textReturns, '\r');
    text = restored;
  }
  if (auto entry = ParseAuditLine(text)) {
    LineView whole = line;
    whole.Text = text;
    Events.Audit(whole, *entry);
    return;
  }
  Unplaced(line);
}

void ReportReader::LetGoOfHeldEmptyLine() {
  if (!HeldEmptyLine) return;
  LineView empty;
  empty.Number = *HeldEmptyLine;
  HeldEmptyLine.reset();
  if (Where == Section::BeforeFirstHeader) {
    ++Counted.UnplacedCount;
    Events.Leading(empty);
    return;
  }
  Unplaced(empty);
}

void ReportReader::Unplaced(const LineView& line) {
  ++Counted.UnplacedCount;
  Events.Unplaced(line);
}

namespace {

// Gathers what the reader finds into one ReportContents.
class Gatherer final : public ReportEvents {
 public:
  explicit Gatherer(ReportContents& contents) : Contents(contents) {}

  // The line's text is a view of the fed bytes or of Partial and does not outlast the event, so an
  // owned line is stored.
  void Leading(const LineView& line) override { Contents.Leading.push_back(OwnedLine(line)); }
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Contents.Blocks.emplace_back();
    Contents.Blocks.back().Header = OwnedLine(header);
    Contents.Blocks.back().Time = time;
  }
  // Blocks has a last element here: the reader sends replies, audit entries and unplaced lines
  // only after a BlockBegins, and earlier lines as Leading.
  void Reply(const LineView& line) override {
    Contents.Blocks.back().Lines.push_back(OwnedLine(line));
  }
  void AuditSectionBegins() override { Contents.Blocks.back().HasAuditSection = true; }
  void Audit(const LineView& line, const AuditLine& fields) override {
    Contents.Blocks.back().Audit.push_back(AuditEntryOf(fields, line.Text));
  }
  void Unplaced(const LineView& line) override {
    Contents.Blocks.back().Unplaced.push_back(OwnedLine(line));
  }
  void End(const ReportTotals& totals) override {
    Contents.LineCount = totals.LineCount;
    Contents.LineEnding = totals.LineEnding;
  }

 private:
  ReportContents& Contents;
};

}  // namespace

std::size_t ReportContents::UnplacedCount() const {
  std::size_t count = Leading.size();
  for (const ReportBlock& block : Blocks) count += block.Unplaced.size();
  return count;
}

ReportContents ReadReport(std::string_view bytes) {
  ReportContents contents;
  Gatherer gatherer(contents);
  ReadBytesInto(bytes, gatherer);
  return contents;
}

void ReadBytesInto(std::string_view bytes, ReportEvents& events) {
  ReportReader reader(events);
  reader.Feed(bytes);
  reader.Finish();
}

FeedEnd FeedFromInput(ReportInput& input, ReportReader& reader, std::string& reason,
                      const std::function<bool()>& afterPiece) {
  std::vector<char> piece(1024 * 1024);
  for (;;) {
    const long got = input.Read(piece.data(), piece.size(), reason);
    if (got < 0) return FeedEnd::ReadFailed;
    if (got == 0) return FeedEnd::Whole;
    reader.Feed({piece.data(), static_cast<std::size_t>(got)});
    if (afterPiece && !afterPiece()) return FeedEnd::Stopped;
  }
}

namespace {

// Knows when the first block begins.
class FirstBlock final : public ReportEvents {
 public:
  void BlockBegins(const LineView&, const std::optional<UtcDateTime>&) override { Found = true; }
  bool Found = false;
};

}  // namespace

ReportCheck CheckForReport(const std::string& path, std::string& reason) {
  ReportInput input;
  if (!input.OpenRegularFile(path, reason)) {
    return IsRegularFile(path) ? ReportCheck::Unreadable : ReportCheck::NoReport;
  }
  return CheckForReport(input, reason);
}

ReportCheck CheckForReport(ReportInput& input, std::string& reason) {
  FirstBlock first;
  ReportReader reader(first);
  // Found is looked at after a whole piece, so up to one piece is read even when the header stands
  // near the start.
  if (FeedFromInput(input, reader, reason, [&] { return !first.Found; }) == FeedEnd::ReadFailed) {
    return ReportCheck::Unreadable;
  }
  // A header on the file's very last line, without its line end, is found only at the end.
  if (!first.Found) reader.Finish();
  return first.Found ? ReportCheck::Report : ReportCheck::NoReport;
}
