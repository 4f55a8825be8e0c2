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
int RunCaptureCommand(const CliOptions& options);
// Every site of a sites file captured at once into a folder (--collect SITES --into FOLDER).
int RunCollectCommand(const CliOptions& options);
