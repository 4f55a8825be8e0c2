// quorvane-cli --read: a report file read a piece at a time and written out as it is read,
// as JSON, JSON Lines, CSV or a summary, and its view. Memory stays the same whatever the size
// of the file.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "platform/report_input.h"
#include "platform/terminal.h"
#include "report_data/report_reading.h"
#include "report_data/text_output.h"
#include "text/quoted_name.h"

namespace {

int WriteView(const ReportView& view, const std::string& path) {
  std::string reason;
  if (!WriteFileWhole(
          path, [&](TextOutput& page) { view.Write(page); }, reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot write the view: %s\n", reason.c_str());
    return kExitReportError;
  }
  return kExitComplete;
}

}  // namespace

int RunReadCommand(const CliOptions& options) {
  if (ReadsMany(options)) return RunReadOfMany(options);
  if (!options.MetricsPath.empty()) {
    return UsageError("--metrics goes with --read FOLDER: the reports of one folder");
  }
  const std::string name = QuotedName(options.ReadPaths.front());
  ReportInput input;
  std::string reason;
  if (!input.Open(options.ReadPaths.front(), reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot read %s: %s\n", name.c_str(), reason.c_str());
    return kExitReportError;
  }
  const std::string& path = options.ReadPaths.front();
  if (const int status = CheckOwnFile(options.ViewPath, "view", {&path}); status != kExitComplete) {
    return status;
  }
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  TerminalSafeOutput onTerminal(out);
  const bool forTerminal = ShowsDataOnATerminal(options);
  TextOutput& data = forTerminal ? static_cast<TextOutput&>(onTerminal) : out;
  const std::unique_ptr<ReportEvents> writer = WriterOfReport(options.Format, data, path, name);
  std::unique_ptr<ReportView> view;
  if (!options.ViewPath.empty()) {
    view = std::make_unique<ReportView>(ViewSettings{path, options.DetailedCaptures});
  }
  const ReadResult read = ReadInto(input, writer.get(), view.get(), [&] {
    // What was found so far goes out now: a pipe's reader sees it as the report streams in.
    out.Flush();
    // Nobody to read the rest: stop now, not at the end of a long file.
    return !out.Failed() && !StandardOutputAbandoned();
  });
  if (read.End == FeedEnd::ReadFailed) {
    out.Flush();
    std::fprintf(stderr, "quorvane-cli: cannot read %s: %s\n", name.c_str(), read.Reason.c_str());
    return kExitReportError;
  }
  if (read.End == FeedEnd::Stopped && (!out.Failed() || out.ReaderGone())) return kExitOutputClosed;
  if (forTerminal) onTerminal.Finish();
  if (!out.Flush()) {
    if (out.ReaderGone()) return kExitOutputClosed;
    std::fprintf(stderr, "quorvane-cli: cannot write the output: %s\n",
                 std::strerror(out.ErrorNumber()));
    return kExitReportError;
  }
  if (view) {
    if (const int status = WriteView(*view, options.ViewPath); status != kExitComplete) {
      return status;
    }
  }
  const ReportTotals& totals = read.Totals;
  const bool dropsLines =
      options.Format == ReadFormat::Csv || options.Format == ReadFormat::JsonLines;
  if (dropsLines && totals.UnplacedCount > 0) {
    const bool one = totals.UnplacedCount == 1;
    std::fprintf(stderr, "quorvane-cli: %zu %s of %s %s no block or audit entry; --json keeps %s\n",
                 totals.UnplacedCount, one ? "line" : "lines", name.c_str(), one ? "fits" : "fit",
                 one ? "it" : "them");
  }
  return kExitComplete;
}
