// quorvane-cli's command line, parsed once into what to do. Long options may be abbreviated to
// any unambiguous beginning (--dev for --device); values follow as the next word or after "="
// (--port=3, -p3, -p 3); "--" ends the options.
#pragma once

#include <string>
#include <vector>

#include "report_data/read_format.h"

enum class CliAction { Capture, Read, ListPorts, Map, Unmap, Help, Version, UsageError };

struct CliOptions {
  CliAction Action = CliAction::Capture;
  std::string Error;  // UsageError: what is wrong, for "quorvane-cli: ..."

  // Capture.
  int Port = 1;
  std::string Device;
  std::string Output;
  std::string RecordPath;  // --json RECORD: the JSON record beside the report
  bool Quiet = false;

  // Read.
  // The reports and folders to read ("-": standard input); more than one, or a folder, make
  // the data of all of them and, for the view, an overview.
  std::vector<std::string> ReadPaths;
  ReadFormat Format = ReadFormat::Summary;

  // The HTML view of the report (--html VIEW), after a capture or of the report read.
  std::string ViewPath;
  std::size_t DetailedCaptures = 1;  // --captures N

  // List ports.
  bool ListAsJson = false;

  // Map and unmap.
  int ComNumber = 0;
  std::string MapDevice;
};

// `arguments` without the program's name.
CliOptions ParseCliOptions(const std::vector<std::string>& arguments);

extern const char* const kCliUsage;
