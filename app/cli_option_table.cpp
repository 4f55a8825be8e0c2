#include "app/cli_option_table.h"

#include <cstddef>
#include <iterator>

namespace {

using enum OptionId;
using enum Refusal;

constexpr Fit kValue{true};
constexpr Fit kFlag{false};
// An option refused with the action, as `why` says.
constexpr Fit Value(Refusal why) { return {true, why}; }
constexpr Fit Flag(Refusal why) { return {false, why}; }

// Each row: the option, its long name and letter, then how it goes with a capture, with
// --read, with --collect and with --list-ports, --map and --unmap. A refused option is still
// read with its value, so that the refusal names it as it was written. --json names the
// record's file when capturing and the collection's document when collecting; when reading and
// listing ports it chooses the form of the output. --jobs also tells how many reports an
// overview reads at once. --metrics writes the state of a collection, or of a folder read;
// --metrics-label adds a label to each of its series.
constexpr OptionRule kRules[] = {
    {Port, "port", 'p', kValue, Value(ReadCapturesNothing), Value(FromSitesFile), kValue},
    {Device, "device", 'd', kValue, Value(ReadCapturesNothing), Value(FromSitesFile), kValue},
    {Output, "output", 'o', kValue, Value(ReadCapturesNothing), Value(FromSitesFile), kValue},
    {Quiet, "quiet", 'q', kFlag, Flag(ReadCapturesNothing), kFlag, kFlag},
    {Json, "json", 0, kValue, kFlag, kValue, kFlag},
    {JsonLines, "jsonl", 0, Flag(GoesWithRead), kFlag, kValue, kFlag},
    {Csv, "csv", 0, Flag(GoesWithRead), kFlag, Flag(FromSitesFile), kFlag},
    {Read, "read", 0, kValue, kValue, Value(ReadOrCollect), kValue},
    {ListPorts, "list-ports", 0, kFlag, kFlag, kFlag, kFlag},
    {Map, "map", 0, kValue, kValue, kValue, kValue},
    {Unmap, "unmap", 0, kValue, kValue, kValue, kValue},
    {Html, "html", 0, kValue, kValue, kValue, kValue},
    {Captures, "captures", 0, kValue, kValue, Value(FromSitesFile), kValue},
    {Collect, "collect", 0, kValue, kValue, kValue, kValue},
    {Into, "into", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue, kValue},
    {Jobs, "jobs", 0, Value(GoesWithCollect), kValue, kValue, kValue},
    {Retries, "retries", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue, kValue},
    {SiteTimeLimit, "site-time-limit", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue,
     kValue},
    {Shard, "shard", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue, kValue},
    {CallWindow, "call-window", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue, kValue},
    {Metrics, "metrics", 0, Value(CollectOrRead), kValue, kValue, kValue},
    {MetricsLabel, "metrics-label", 0, Value(CollectOrRead), kValue, kValue, kValue},
    {Trace, "trace", 0, kValue, Value(ReadCapturesNothing), Value(TraceOfACapture), kValue},
    {TraceInto, "trace-into", 0, Value(GoesWithCollect), Value(GoesWithCollect), kValue, kValue},
    {Help, "help", 'h', kFlag, kFlag, kFlag, kFlag},
    {Version, "version", 'V', kFlag, kFlag, kFlag, kFlag},
};

// A rule is found by its id as the index of its row.
constexpr bool RowsInTheOrderOfTheirIds() {
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (static_cast<std::size_t>(kRules[i].Id) != i) return false;
  }
  return static_cast<std::size_t>(Version) + 1 == std::size(kRules);
}
static_assert(RowsInTheOrderOfTheirIds());

const OptionRule& RuleOf(OptionId id) { return kRules[static_cast<std::size_t>(id)]; }

}  // namespace

std::span<const OptionRule> OptionRules() { return kRules; }

Fit FitOf(OptionId id, CliAction action) {
  const OptionRule& rule = RuleOf(id);
  switch (action) {
    case CliAction::Capture:
      return rule.Capturing;
    case CliAction::Read:
      return rule.Reading;
    case CliAction::Collect:
      return rule.Collecting;
    case CliAction::ListPorts:
    case CliAction::Map:
    case CliAction::Unmap:
    case CliAction::Help:
    case CliAction::Version:
    case CliAction::UsageError:
      break;
  }
  return rule.Ports;
}
