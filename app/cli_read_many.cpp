// quorvane-cli --read of several reports and folders: the overview's folder made and checked,
// the reports read by the reading of many reports (report_data/report_reading.h) into standard
// output and that folder, and how it ended as the exit status.
#include <filesystem>
#include <string>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/terminal.h"
#include "report_data/report_reading.h"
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
    messages.Problem("cannot make the folder " + QuotedName(options.ViewPath) + ": " +
                     (error ? error.message() : reason));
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

// The reports' data into standard output and, with `pages`, their pages into that folder.
int ReadReports(const CliOptions& options, ReadMessages& messages, const FolderHandle* pages) {
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  ManyReportsRequest request;
  request.Paths = options.ReadPaths;
  request.Format = options.Format;
  request.DetailedCaptures = options.DetailedCaptures;
  request.Readers = options.Jobs;
  request.ForATerminal = ShowsDataOnATerminal(options);
  return ExitStatusOf(ReadManyReports(request, &out, messages, pages));
}

}  // namespace

bool ReadsMany(const CliOptions& options) { return NamesManyReports(options.ReadPaths); }

int RunReadOfMany(const CliOptions& options) {
  StandardErrorMessages messages;
  FolderHandle pages;
  if (!options.ViewPath.empty()) {
    if (const int status = PrepareViewFolder(options, messages, pages); status != kExitComplete) {
      return status;
    }
  }
  return ReadReports(options, messages, options.ViewPath.empty() ? nullptr : &pages);
}
