// Reading reports back, the pipelines every front end uses: a report's input read to its end
// into the writers of its data and its view (quorvane-cli --read), and many reports read one
// after another into their data and a folder of pages with the overview (quorvane-cli --read
// FOLDER, the window's --view-report). The front ends choose what is read and where it goes,
// and turn how it ended into an exit status or a box.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report_data/overview/overview.h"
#include "report_data/read_format.h"
#include "report_data/report_metrics.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/text_output.h"

class FolderHandle;
class ReportInput;

// The writer of one report's data in `format`; nullptr for Nothing. `file` is the report's name
// as the user gave it (the document's "file"), `shown` as the summary shows it.
std::unique_ptr<ReportEvents> WriterOfReport(ReadFormat format, TextOutput& out,
                                             const std::string& file, const std::string& shown);

// How an input was read: to its end, stopped by `afterPiece`, or failed with the reason.
struct ReadResult {
  FeedEnd End = FeedEnd::Whole;
  std::string Reason;
  ReportTotals Totals;
};

// Reads `input` to its end into `data` and `view` (either may be nullptr), a piece at a time;
// after each piece `afterPiece` (when given) may stop it.
ReadResult ReadInto(ReportInput& input, ReportEvents* data, ReportView* view,
                    const std::function<bool()>& afterPiece = {});

// Where reading many reports says what went wrong: quorvane-cli's standard error, or the
// window's box.
class ReadMessages {
 public:
  virtual ~ReadMessages() = default;
  virtual void Problem(const std::string& message) = 0;
  // What was asked cannot be done (a page that would replace a report being read).
  virtual void Refusal(const std::string& message) { Problem(message); }
};

struct ManyReportsRequest {
  // Reports and folders ("-": standard input); a folder's reports are found below it.
  std::vector<std::string> Paths;
  ReadFormat Format = ReadFormat::Summary;
  std::size_t DetailedCaptures = 1;
  // A FIFO named (or standard input) is waited on and read as the stream it is; else only
  // regular files are read.
  bool NamedStreams = true;
  // The data go to a terminal: shown with every control character as an escape.
  bool ForATerminal = false;
  // Reports read at once when only pages are written (0: one for each core); the data of the
  // reports are always written one report after another.
  std::size_t Readers = 0;
  // Given: the state of each report read whole (report_state.h) is added, in the order of the
  // files, for the metrics. A report read for nothing else is read from its end.
  std::vector<StateOfReport>* States = nullptr;
  // Given: the folder read is a collection's, and the overview names these sites of its reports.
  const OverviewSites* Sites = nullptr;
};

enum class ManyReportsEnd {
  Whole,                // everything found was read (what was no report is named)
  SomethingUnreadable,  // a file or folder could not be read, or a page not written; the rest was
  Refused,              // a page would replace a report being read: nothing was written
  PagesInTheWay,        // files that are no pages of the program's hold the pages' names
  OutputClosed,         // the reader of the data went away
  OutputFailed,         // the data could not be written
  Stopped,              // a stop was requested
};

// Reads every report the request names, one after another, its data into `out` (may be nullptr
// when no data are wanted) and, with `pages`, a page for each report and the overview
// (index.html) into that folder, which is the program's own: before anything is written no
// page may be a report being read or a file that is no page of the program's, and pages of
// reports that are no longer read are removed after.
ManyReportsEnd ReadManyReports(const ManyReportsRequest& request, StreamOutput* out,
                               ReadMessages& messages, const FolderHandle* pages);

// True when the paths name more than one report, or a folder.
bool NamesManyReports(const std::vector<std::string>& paths);
