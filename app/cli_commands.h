// quorvane-cli's commands, one file each: the serial ports (list, map, unmap), reading a report
// back, and the capture. Each returns the program's exit status.
#pragma once

#include <string>

#include "app/cli_common.h"
#include "app/cli_options.h"

int RunPortsCommand(const CliOptions& options);
int RunReadCommand(const CliOptions& options);
// More than one report, or a folder of them: the data of all and the overview.
bool ReadsMany(const CliOptions& options);
int RunReadOfMany(const CliOptions& options);
int RunReadOfMany(const CliOptions& options, ReadMessages& messages);
// The view of one report written at `page`, and nothing else: for the window. False with the
// problem in words (a file that is no report, cannot be read, a page that cannot be written).
bool WriteViewOfReport(const std::string& report, const std::string& page, std::string& problem);
int RunCaptureCommand(const CliOptions& options);
