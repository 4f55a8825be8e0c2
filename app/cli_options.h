// quorvane-cli's command line, parsed once into what to do. Long options may be abbreviated to
// any unambiguous beginning (--dev for --device); values follow as the next word or after "="
// (--port=3, -p3, -p 3); "--" ends the options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report_data/read_format.h"

enum class CliAction { Capture, Read, Collect, ListPorts, Map, Unmap, Help, Version, UsageError };

struct CliOptions {
  CliAction Action = CliAction::Capture;
  std::string Error;  // UsageError: what is wrong, for "quorvane-cli: ..."

  // Capture.
  int Port = 1;
  std::string Device;
  std::string Output;
  std::string RecordPath;  // --json RECORD: the JSON record beside the report
  bool Quiet = false;
  std::string TracePath;  // --trace FILE: every byte of the wire and the line's events

  // Read.
  // The reports and folders to read ("-": standard input); more than one, or a folder, make
  // the data of all of them and, for the view, an overview.
  std::vector<std::string> ReadPaths;
  ReadFormat Format = ReadFormat::Summary;

  // The HTML view of the report (--html VIEW), after a capture or of the report read.
  std::string ViewPath;
  std::size_t DetailedCaptures = 1;  // --captures N

  // Collect: every site of a sites file into a folder (--collect SITES --into FOLDER).
  std::string SitesPath;
  std::string IntoFolder;
  // Captures at once (0: every site, network sites up to 256); with --read, the reports an
  // overview reads at once (0: one for each core).
  std::size_t Jobs = 0;
  unsigned Retries = 1;
  std::uint32_t SiteTimeLimitMs = 10 * 60'000;
  unsigned ShardIndex = 0;  // --shard K/N: the sites of shard K (from 0) of N
  unsigned ShardCount = 1;
  // --call-window: how long the sites that call in are waited for.
  std::uint32_t CallWindowMs = 30 * 60'000;
  std::string CollectionJson;       // --json FILE
  std::string CollectionJsonLines;  // --jsonl FILE
  std::string TraceFolder;          // --trace-into FOLDER: each site's wire trace

  // --metrics FILE: the state of the collection's sites, or of the reports of the folder read,
  // for monitoring (the Prometheus text format).
  std::string MetricsPath;
  // --metrics-label NAME=VALUE, any number: labels on every series of the metrics (a shard's,
  // so that the metrics of shards share a folder).
  struct Label {
    std::string Name;
    std::string Value;
  };
  std::vector<Label> MetricsLabels;

  // List ports.
  bool ListAsJson = false;

  // Map and unmap.
  int ComNumber = 0;
  std::string MapDevice;
};

// A duration as --site-time-limit takes it: "90" or "90s", "10m", "1h", "1h30m"; in ms.
std::optional<std::uint32_t> ParseDuration(const std::string& text);

// `arguments` without the program's name.
CliOptions ParseCliOptions(const std::vector<std::string>& arguments);

extern const char* const kCliUsage;
