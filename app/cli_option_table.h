// quorvane-cli's options and how each goes with each action: whether it takes a value there,
// and, where it does not belong, the refusal that says so. One table, read by the word reader
// (which words are values) and by the actions (which options they refuse).
#pragma once

#include <cstdint>
#include <span>

#include "app/cli_options.h"

enum class OptionId {
  Port,
  Device,
  Output,
  Quiet,
  Json,
  JsonLines,
  Csv,
  Read,
  ListPorts,
  Map,
  Unmap,
  Html,
  Captures,
  Collect,
  Into,
  Jobs,
  Retries,
  SiteTimeLimit,
  Shard,
  CallWindow,
  Metrics,
  MetricsLabel,
  Trace,
  TraceInto,
  Help,
  Version
};

// Why an option does not go with an action, as the refusal says it.
enum class Refusal : std::uint8_t {
  None,
  // Said before the action's own checks, in this order (each for the first of its options in
  // the table):
  GoesWithCollect,  // "--into goes with --collect SITES"
  GoesWithRead,     // "--csv and --jsonl go with --read REPORT"
  CollectOrRead,    // "--metrics goes with --collect SITES or --read FOLDER"
  ReadOrCollect,    // "--collect and --read: choose one"
  // Said by the action once it has checked what it needs most (for the first written):
  ReadCapturesNothing,  // "--read takes no -o: it reads, it captures nothing"
  FromSitesFile,    // "--collect takes no -p: each site's port and report come from the sites file"
  TraceOfACapture,  // "--collect takes no --trace: it traces each site into a folder"
};

// How an option goes with one action.
struct Fit {
  bool TakesValue = false;
  Refusal Refused = Refusal::None;
};

struct OptionRule {
  OptionId Id;
  const char* Long;
  char Short;  // 0: none
  Fit Capturing;
  Fit Reading;
  Fit Collecting;
  // --list-ports, --map and --unmap: they look at their own option (and --list-ports at
  // --json), and take the others without a word.
  Fit Ports;
};

// In the order the options are offered where an abbreviation is ambiguous.
std::span<const OptionRule> OptionRules();
Fit FitOf(OptionId id, CliAction action);
