// What quorvane-cli's commands share: their exit statuses (capture/capture_outcomes.h), the
// command-line error, and the check of the files written beside a report.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "capture/capture_outcomes.h"
#include "report_data/report_reading.h"
#include "text/metrics_text.h"

// "quorvane-cli: MESSAGE" and the pointer to --help; the command-line error's status.
int UsageError(const std::string& message);

// "cannot make the folder PATH: REASON", the folder named once: a reason that already says
// which folder could not be made (PATH or one on the way to it) is said as it is.
std::string FolderNotMade(const std::string& path, const std::string& reason);

// What reading reports says, on quorvane-cli's standard error; a refusal as a command-line
// error is.
class StandardErrorMessages final : public ReadMessages {
 public:
  void Problem(const std::string& message) override;
  void Refusal(const std::string& message) override { UsageError(message); }
};

// The first of `others` (an empty name is none; "-" is the file standard input reads, if
// any) that names the same file as `path`, or nullptr.
const std::string* SameFileAmong(const std::string& path,
                                 std::initializer_list<const std::string*> others);

// Whether --read's data go to a terminal in a form that could carry a report's control
// characters raw (the CSV, the summary): they are then shown as escapes.
bool ShowsDataOnATerminal(const CliOptions& options);

// The labels --metrics-label gives every series, as the metrics take them (views of `options`).
std::vector<MetricLabel> MetricsLabelsOf(const CliOptions& options);

// A file the program writes beside the report (the record, the view) is checked before any
// work is done for it: a capture of half a minute must not end in a file that cannot be
// written, nor that file replace the report or another of them. kExitComplete when it is
// fine (or not wanted: an empty path), else the status after the message.
int CheckOwnFile(const std::string& path, const char* what,
                 std::initializer_list<const std::string*> others);
