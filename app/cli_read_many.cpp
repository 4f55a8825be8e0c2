// quorvane-cli --read of several reports and folders: the overview's folder made and checked,
// the reports read by the reading of many reports (report_data/report_reading.h) into standard
// output and that folder, the metrics of a folder's reports, and how it ended as the exit status.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/terminal.h"
#include "report_data/report_metrics.h"
#include "report_data/report_reading.h"
#include "report_data/text_output.h"
#include "text/quoted_name.h"

namespace {

// The overview's folder: made when missing, never a file, never inside what is read.
int PrepareViewFolder(const CliOptions& options, ReadMessages& messages, FolderHandle& folder) {
  if (IsRegularFile(options.ViewPath)) {
    messages.Refusal("the overview of several reports is a folder: " +
                     QuotedName(options.ViewPath) + " is a file");
    return kExitUsageError;
  }
  for (const std::string& path : options.ReadPaths) {
    if (path != "-" && IsFolder(path) && LiesWithin(options.ViewPath, path)) {
      messages.Refusal("the overview's folder " + QuotedName(options.ViewPath) +
                       " lies in a folder being read, " + QuotedName(path));
      return kExitUsageError;
    }
  }
  std::error_code error;
  std::filesystem::create_directories(PathFromUtf8(options.ViewPath), error);
  std::string reason;
  if (error || !FolderHandle::Open(options.ViewPath, folder, reason)) {
    messages.Problem(FolderNotMade(options.ViewPath, error ? error.message() : reason));
    return kExitReportError;
  }
  return kExitComplete;
}

int ExitStatusOf(ManyReportsEnd end) {
  switch (end) {
    case ManyReportsEnd::Whole:
      return kExitComplete;
    case ManyReportsEnd::Refused:
      return kExitUsageError;
    case ManyReportsEnd::OutputClosed:
      return kExitOutputClosed;
    case ManyReportsEnd::Stopped:
    case ManyReportsEnd::SomethingUnreadable:
    case ManyReportsEnd::PagesInTheWay:
    case ManyReportsEnd::OutputFailed:
      break;
  }
  return kExitReportError;
}

// The metrics are of one folder's reports, each labelled by its path there, and never among
// them: begun as a file of their own before anything is read.
int BeginMetrics(const CliOptions& options, ReadMessages& messages, FileOutput& metrics) {
  if (options.ReadPaths.size() != 1 || !IsFolder(options.ReadPaths.front())) {
    messages.Refusal("--metrics goes with --read FOLDER: the reports of one folder");
    return kExitUsageError;
  }
  if (LiesWithin(options.MetricsPath, options.ReadPaths.front())) {
    messages.Refusal("the metrics " + QuotedName(options.MetricsPath) +
                     " lie in the folder being read, " + QuotedName(options.ReadPaths.front()));
    return kExitUsageError;
  }
  if (!options.ViewPath.empty() && LiesWithin(options.MetricsPath, options.ViewPath)) {
    messages.Refusal("the metrics " + QuotedName(options.MetricsPath) +
                     " lie in the overview's folder " + QuotedName(options.ViewPath));
    return kExitUsageError;
  }
  std::string reason;
  if (!metrics.OpenReplacingOnlyAFile(options.MetricsPath, FileOutput::OutputFolder::Any, reason)) {
    messages.Problem("cannot write the metrics " + QuotedName(options.MetricsPath) + ": " + reason);
    return kExitReportError;
  }
  return kExitComplete;
}

// The reports' data into standard output, with `pages` their pages into that folder, and with
// `metrics` their states into that file.
int ReadReports(const CliOptions& options, ReadMessages& messages, const FolderHandle* pages,
                FileOutput* metrics) {
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  ManyReportsRequest request;
  request.Paths = options.ReadPaths;
  request.Format = options.Format;
  request.DetailedCaptures = options.DetailedCaptures;
  request.Readers = options.Jobs;
  request.ForATerminal = ShowsDataOnATerminal(options);
  std::vector<StateOfReport> states;
  if (metrics != nullptr) request.States = &states;
  const ManyReportsEnd end = ReadManyReports(request, &out, messages, pages);
  int status = ExitStatusOf(end);
  // What could be read is said, as the overview says it.
  if (metrics != nullptr &&
      (end == ManyReportsEnd::Whole || end == ManyReportsEnd::SomethingUnreadable)) {
    metrics->Write(ReportsMetrics(states, MetricsLabelsOf(options)));
    std::string reason;
    if (!metrics->Commit(reason)) {
      messages.Problem("cannot write the metrics: " + reason);
      status = kExitReportError;
    }
  }
  return status;
}

}  // namespace

bool ReadsMany(const CliOptions& options) { return NamesManyReports(options.ReadPaths); }

int RunReadOfMany(const CliOptions& options) {
  StandardErrorMessages messages;
  FileOutput metrics;
  if (!options.MetricsPath.empty()) {
    if (const int status = BeginMetrics(options, messages, metrics); status != kExitComplete) {
      return status;
    }
  }
  FolderHandle pages;
  if (!options.ViewPath.empty()) {
    if (const int status = PrepareViewFolder(options, messages, pages); status != kExitComplete) {
      return status;
    }
  }
  return ReadReports(options, messages, options.ViewPath.empty() ? nullptr : &pages,
                     options.MetricsPath.empty() ? nullptr : &metrics);
}
