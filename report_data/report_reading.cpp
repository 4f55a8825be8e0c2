/*
 * Picks the writer for a report's data and drives one input through a ReportReader into a writer
 * and a view at once. ReadInto feeds the reader, finishes it unless it was stopped, and only then
 * takes the totals, so those of a stopped read cover just the lines taken so far.
 */
#include "report_data/report_reading.h"

#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "report_data/report_export.h"

std::unique_ptr<ReportEvents> WriterOfReport(ReadFormat format, TextOutput& out,
                                             const std::string& file, const std::string& shown) {
  switch (format) {
    case ReadFormat::Json:
      return MakeJsonWriter(out, file);
    case ReadFormat::JsonLines:
      return MakeJsonLinesWriter(out);
    case ReadFormat::Csv:
      return MakeCsvWriter(out);
    case ReadFormat::Nothing:
      return nullptr;
    case ReadFormat::Summary:
      break;
  }
  return MakeSummaryWriter(out, shown);
}

ReadResult ReadInto(ReportInput& input, ReportEvents* data, ReportView* view,
                    const std::function<bool()>& afterPiece) {
  EventTee events{data, view};
  ReportReader reader(events);
  ReadResult result;
  result.End = FeedFromInput(input, reader, result.Reason, afterPiece);
  // A read that failed or was stopped still ends its last block: what was read is written.
  if (result.End != FeedEnd::Stopped) reader.Finish();
  result.Totals = reader.Totals();
  return result;
}

bool NamesManyReports(const std::vector<std::string>& paths) {
  // A first path of "-" means standard input, so it is not looked up as a folder.
  return paths.size() > 1 || (!paths.empty() && paths.front() != "-" && IsFolder(paths.front()));
}
