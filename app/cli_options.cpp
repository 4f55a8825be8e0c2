/*
 * Turns the argument words into one CliOptions: either an action with its checked values, or
 * CliAction::UsageError with the message to print. ParseCliOptions drives it. It splits the words,
 * picks a single action and hands the words to the function that fills in that action's options,
 * and the first complaint ends the work. Which option goes with which action is asked of the
 * option table through FitOf, so the functions here hold only the values' own rules and the order
 * of the complaints. That order matters, since one command line can break several rules and only
 * one message is given.
 */
#include "app/cli_options.h"

#include <algorithm>
#include <optional>

#include "app/cli_option_table.h"
#include "app/cli_words.h"
#include "ports/com_number.h"
#include "ports/resolved_device.h"
#include "report_data/report_metrics.h"
#include "text/metrics_text.h"
#include "text/quoted_name.h"

// The defaults and ranges in this text are written by hand. They repeat the initial values in
// CliOptions (1 retry, 10m, 30m, 1 capture) and the checks below (0..255, K from 0), so a change
// to either needs the same change here.
const char* const kCliUsage =
    "Usage: quorvane-cli (-p N | -d DEVICE) -o FILE [-q] [--json RECORD]\n"
    "                    [--html VIEW] [--trace TRACE]\n"
    "       quorvane-cli --read REPORT|FOLDER... [--json | --jsonl | --csv] [--html VIEW]\n"
    "                    [--metrics FILE [--metrics-label NAME=VALUE]...]\n"
    "       quorvane-cli --collect SITES --into FOLDER [--html VIEW] [--jobs N]\n"
    "                    [--retries R] [--site-time-limit DURATION] [--shard K/N]\n"
    "                    [--call-window DURATION] [--json FILE] [--jsonl FILE]\n"
    "                    [--metrics FILE [--metrics-label NAME=VALUE]...]\n"
    "                    [--trace-into FOLDER]\n"
    "Captures a data logger's diagnostic report into FILE (each capture appends one block),\n"
    "reads a report file back as data, or collects every logger of a sites list at once.\n"
    "\n"
    "  -p, --port N       COM port number 0..255 (-p or -d names the port)\n"
    "  -d, --device NAME  open this device instead of COM N: a path on Linux,\n"
    "                     a name such as \\\\.\\COM12 on Windows, or a device server's\n"
    "                     address: rfc2217://HOST:PORT (RFC 2217), tcp://HOST:PORT (raw)\n"
    "  -o, --output FILE  the report file\n"
    "  -q, --quiet        print only errors\n"
    "      --json RECORD  also write a JSON record of the capture to RECORD\n"
    "      --trace TRACE  write every byte sent and received, with its time, and what\n"
    "                     happened to the line, to TRACE: a text file for support\n"
    "      --read REPORT  read a report file (- for standard input): a summary, or with\n"
    "                     --json every block as JSON, with --jsonl one JSON object a block\n"
    "                     a line, with --csv one row per audit entry; more reports and\n"
    "                     folders may follow (a folder: the reports in it and below)\n"
    "      --html VIEW    write the report's view to VIEW, one HTML page for any browser:\n"
    "                     after the capture (also a failed one), or of the report read;\n"
    "                     of a folder or several reports, VIEW is a folder: an index.html\n"
    "                     and a page per report\n"
    "      --captures N   the view shows the reply lines of the newest N captures (1)\n"
    "      --jobs N       with --read: reports read at once for an overview (one a core)\n"
    "      --metrics FILE with --read FOLDER: what the reports of the folder say (the\n"
    "                     newest complete capture, its findings), for monitoring: the\n"
    "                     Prometheus text format, as node_exporter's textfile collector\n"
    "                     reads it\n"
    "      --metrics-label NAME=VALUE\n"
    "                     a label on every series of the metrics, such as shard=2 (any\n"
    "                     number of them)\n"
    "      --list-ports   list the serial ports found, with what the system knows about\n"
    "                     them (--json: as JSON), and exit\n"
    "      --map N DEVICE give DEVICE (or an ADDRESS as for -d) the number COM N\n"
    "                     (Linux: a link in the ports folder)\n"
    "      --unmap N      remove that link\n"
    "\n"
    "  Collecting (--collect SITES: a CSV file with the columns site and port in any\n"
    "  order and an optional folder; a port as -p or -d takes it):\n"
    "      --into FOLDER  each site's report is FOLDER/[folder/]NAME.txt, NAME the site's\n"
    "                     name with every character but A-Z a-z 0-9 . - _ as _\n"
    "      --html VIEW    the overview of FOLDER, into the folder VIEW, once all sites ended\n"
    "      --jobs N       captures at once (default: every site, network sites up to 256)\n"
    "      --retries R    tries again a site that ended incomplete, 10 s later (default 1)\n"
    "      --site-time-limit DURATION\n"
    "                     ends a site still running after DURATION: 90s, 10m, 1h30m (10m)\n"
    "      --shard K/N    only the sites whose name hashes into shard K of N (K from 0)\n"
    "      --call-window DURATION\n"
    "                     waits so long for the sites that call in (30m): a port\n"
    "                     listen://HOST:PORT or listen://:PORT, where the site's router\n"
    "                     connects; sites on one port told apart by the column id (the\n"
    "                     first line the router sends), from the addresses in from\n"
    "      --json FILE    the collection as one JSON document; --jsonl FILE a line a site\n"
    "      --metrics FILE the fleet's state for monitoring (Prometheus text format): each\n"
    "                     site's newest complete capture and its findings, and this run\n"
    "      --trace-into FOLDER\n"
    "                     each site's wire trace (as --trace, every try) into a file\n"
    "                     of its own, FOLDER/[folder/]NAME.trace.txt\n"
    "\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Long options may be shortened to any unambiguous beginning (--dev for --device).\n"
    "\n"
    "Exit status: 0 capture complete; 1 command-line error; 2 the report file cannot be\n"
    "opened or written; 3 the port cannot be opened; 4 the logger did not answer in full\n"
    "or the connection was lost; 141 the output's reader went away (| head). Reading, 2\n"
    "when a file could not be read (the others are read all the same). Collecting: 0 every\n"
    "site complete, 4 a site not, 2 a report not written, 1 the sites file refused.\n";

namespace {

using enum OptionId;

// Said by CaptureOptions when neither -p nor -d was written, although CliOptions::Port holds 1 by
// then.
constexpr const char* kNoPortNamed =
    "no port named: give -p N for COM N, or -d DEVICE for a device by its name (/dev/ttyUSB0, "
    "\\\\.\\COM12) or a device server's address (rfc2217://HOST:PORT); "
    "'quorvane-cli --list-ports' shows the ports";

// Leaves every other field at its default, for the actions that need no values.
CliOptions Only(CliAction action) {
  CliOptions options;
  options.Action = action;
  return options;
}

// Starts from fresh options, so values read before the mistake do not travel with the error.
// Callers recognise a failure by Action alone.
CliOptions UsageError(std::string message) {
  CliOptions options;
  options.Action = CliAction::UsageError;
  options.Error = std::move(message);
  return options;
}

// Shared by -p, --map and --unmap. On failure `number` keeps what it had and only `error` is
// written.
bool ReadComNumber(const std::string& text, int& number, std::string& error) {
  const auto parsed = ParseComNumber(text);
  if (!parsed) {
    error = "invalid port number '" + text + "' (0..255)";
    return false;
  }
  number = *parsed;
  return true;
}

// A whole number from `lowest` to `highest`, digits only.
std::optional<unsigned long> NumberIn(const std::string& text, unsigned long lowest,
                                      unsigned long highest) {
  // These tests come before std::stoul, which throws on text without digits and on values out of
  // range. Nine digits reach at most 999999999, which fits an unsigned long of 32 bits too.
  // Leading zeros count towards the nine: "007" is 7, but ten digits are refused whatever their
  // value.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long number = std::stoul(text);
  if (number < lowest || number > highest) return std::nullopt;
  return number;
}

// What the words ask for, where they ask for more than one thing: the ports' commands first,
// then the collection, then reading; a capture where nothing else is asked for.
CliAction ActionAsked(const Words& words) {
  if (Has(words, ListPorts)) return CliAction::ListPorts;
  if (Has(words, Map)) return CliAction::Map;
  if (Has(words, Unmap)) return CliAction::Unmap;
  if (Has(words, Collect)) return CliAction::Collect;
  if (Has(words, Read)) return CliAction::Read;
  return CliAction::Capture;
}

// The action whose values the words are read with: --collect's --json and --jsonl name its
// files wherever --collect is given, also beside a ports' command.
CliAction ActionOfTheValues(const Words& words) {
  return Has(words, Collect) ? CliAction::Collect : ActionAsked(words);
}

// Some messages quote the option as it was written, while others name a fixed pair whichever of
// the two was met. None yields an empty text, and both callers filter it out before calling.
std::string RefusalText(Refusal why, const Occurrence& o) {
  switch (why) {
    case Refusal::GoesWithCollect:
      return o.Spelled + " goes with --collect SITES";
    case Refusal::GoesWithRead:
      return "--csv and --jsonl go with --read REPORT";
    case Refusal::CollectOrRead:
      return o.Spelled + " goes with --collect SITES or --read FOLDER";
    case Refusal::ReadOrCollect:
      return "--collect and --read: choose one";
    case Refusal::ReadCapturesNothing: {
      std::string message = "--read takes no " + o.Spelled + ": it reads, it captures nothing";
      // -dash.txt read as -d with ash.txt: a file whose name begins with a dash.
      if (o.Value && o.Spelled.size() == 2 && o.Glued) {
        // For -dash.txt, Spelled is "-d" and the glued Value is "ash.txt", so joining them gives
        // back the word as typed and the hint offers ./-dash.txt. The length of 2 limits this to
        // short options.
        message += " (a file named '" + o.Spelled + *o.Value + "'? name it ./" + o.Spelled +
                   *o.Value + " or after --)";
      }
      return message;
    }
    case Refusal::FromSitesFile:
      return "--collect takes no " + o.Spelled +
             ": each site's port and report come from the sites file";
    case Refusal::TraceOfACapture:
      return "--collect takes no " + o.Spelled +
             ": it traces each site's wire into a folder (--trace-into FOLDER)";
    case Refusal::None:
      break;
  }
  return {};
}

// The refusals of an option that belongs to another action, in the order they are said.
constexpr Refusal kSaidFirst[] = {Refusal::GoesWithCollect, Refusal::GoesWithRead,
                                  Refusal::CollectOrRead, Refusal::ReadOrCollect};

// An option of another action, said before the action's own checks: each refusal for the first
// option of the table that has it.
std::optional<std::string> OptionOfAnotherAction(const Words& words, CliAction action) {
  // The nesting sets the priority: the kind of refusal first, then the option's place in the
  // table, and only then its place on the command line. Refusals not listed in kSaidFirst pass
  // through here and are left to RefusedOption.
  for (const Refusal why : kSaidFirst) {
    for (const OptionRule& rule : OptionRules()) {
      if (FitOf(rule.Id, action).Refused != why) continue;
      for (const Occurrence& o : words.Options) {
        if (o.Id == rule.Id) return RefusalText(why, o);
      }
    }
  }
  return std::nullopt;
}

// The first option written that `action` refuses: said, rather than taken silently.
std::optional<std::string> RefusedOption(const Words& words, CliAction action) {
  // Goes through the words as typed, so here the first one written wins, not the first in the
  // table. ReadOptions and CollectOptions call it after ParseCliOptions has already dealt with the
  // refusals in kSaidFirst.
  for (const Occurrence& o : words.Options) {
    const Refusal why = FitOf(o.Id, action).Refused;
    if (why != Refusal::None) return RefusalText(why, o);
  }
  return std::nullopt;
}

// Looks at no operands and no refusals. A bad -p value has still been refused before this point.
CliOptions ListPortsOptions(const Words& words, int port) {
  CliOptions options;
  options.Action = CliAction::ListPorts;
  options.Port = port;
  options.ListAsJson = Has(words, Json);
  return options;
}

// N is the value of --map and DEVICE is the one operand left over: --map 7 /dev/ttyUSB0 gives
// ComNumber 7 and MapDevice "/dev/ttyUSB0". For that reason ParseCliOptions calls this before it
// refuses stray operands.
CliOptions MapOptions(const Words& words, int port) {
  CliOptions options;
  options.Port = port;
  // Settles that there is exactly one operand before front() is used below.
  if (words.Operands.size() != 1) return UsageError("--map N DEVICE: which device?");
  std::string error;
  // The dereference relies on --map carrying a value: this is reached only when Map is among the
  // words and words.Error is empty. UnmapOptions relies on the same.
  if (!ReadComNumber(*LastValue(words, Map), options.ComNumber, error)) return UsageError(error);
  const ResolvedDevice device = ResolvedDevice::Named(words.Operands.front());
  // A device that waits to be called belongs in a sites file, so it can be given no COM number.
  if (device.CallsIn()) {
    return UsageError("--map N DEVICE: " + QuotedNameCut(words.Operands.front()) + " is " +
                      kListeningPortIsASite);
  }
  // An address that cannot be one is the command line's fault, as it is for -d.
  if (device.What == ResolvedDevice::Kind::NotAnAddress) {
    return UsageError("--map N DEVICE: " + QuotedNameCut(words.Operands.front()) +
                      " is no address: " + device.Problem);
  }
  options.Action = CliAction::Map;
  // The name is kept as typed; the resolved device served only for the checks above.
  options.MapDevice = words.Operands.front();
  return options;
}

// Called after the check for stray operands, unlike MapOptions, because it takes nothing but N.
CliOptions UnmapOptions(const Words& words, int port) {
  CliOptions options;
  options.Port = port;
  std::string error;
  if (!ReadComNumber(*LastValue(words, Unmap), options.ComNumber, error)) return UsageError(error);
  options.Action = CliAction::Unmap;
  return options;
}

// --metrics FILE, of a collection and of a read alike.
bool ReadMetricsOption(const Words& words, std::string& path, std::string& error) {
  // An empty path stands both for an absent option and for one given an empty value. Has tells
  // them apart, so only the second is an error.
  path = LastValue(words, Metrics).value_or("");
  if (Has(words, Metrics) && path.empty()) {
    error = "the metrics need a file name (--metrics FILE)";
    return false;
  }
  return true;
}

// --metrics-label NAME=VALUE, each a label of the Prometheus format that is none of the
// program's own, once, with a value.
bool ReadMetricsLabels(const Words& words, std::vector<CliOptions::Label>& labels,
                       std::string& error) {
  // Every occurrence counts here, not just the last, and the labels keep the order in which they
  // were written.
  for (const Occurrence& o : words.Options) {
    if (o.Id != MetricsLabel || !o.Value) continue;
    // Tested inside the loop, so --metrics is demanded only when a label was in fact given.
    if (!Has(words, Metrics)) {
      error = o.Spelled + " goes with --metrics FILE";
      return false;
    }
    const std::string& given = *o.Value;
    // The first '=' divides the two, so a value may contain more of them: path=a=b is the name
    // "path" with the value "a=b".
    const std::size_t equals = given.find('=');
    // Without an '=' this takes the whole text, as substr accepts npos for a length. The test for
    // npos that follows refuses it.
    const std::string name = given.substr(0, equals);
    if (equals == std::string::npos || !IsLabelName(name)) {
      error = "invalid metrics label " + QuotedNameCut(given) +
              " (NAME=VALUE, NAME of letters, digits and _, not beginning with a digit or __)";
      return false;
    }
    if (IsOwnMetricLabel(name)) {
      error = "the metrics label '" + name + "' is one of the program's own (" + OwnMetricLabels() +
              ")";
      return false;
    }
    // Compares with the labels accepted so far, so the second of two equal names is the one
    // reported, even if both have the same value.
    const bool twice = std::any_of(labels.begin(), labels.end(),
                                   [&](const CliOptions::Label& l) { return l.Name == name; });
    if (twice) {
      error = "the metrics label '" + name + "' is given twice";
      return false;
    }
    // In "shard=" the '=' is at 5 and the size is 6, so nothing follows it.
    if (equals + 1 == given.size()) {
      error = "the metrics label '" + name + "' needs a value (" + name + "=VALUE)";
      return false;
    }
    labels.push_back({name, given.substr(equals + 1)});
  }
  return true;
}

CliOptions ReadOptions(const Words& words) {
  CliOptions options;
  options.Action = CliAction::Read;
  // The value of --read comes first and the operands follow in their order: --read a.txt b.txt
  // gives a.txt, then b.txt. The list is therefore never empty, which RunReadCommand needs for its
  // front().
  options.ReadPaths = {*LastValue(words, Read)};
  // More reports and folders after the options: --read a.txt b.txt site4/
  options.ReadPaths.insert(options.ReadPaths.end(), words.Operands.begin(), words.Operands.end());
  const bool json = Has(words, Json);
  const bool jsonLines = Has(words, JsonLines);
  const bool csv = Has(words, Csv);
  // Each bool becomes 0 or 1, so a sum above 1 means that at least two formats were asked for.
  if (int{json} + int{jsonLines} + int{csv} > 1) {
    return UsageError("--json, --jsonl and --csv: choose one");
  }
  if (const auto refused = RefusedOption(words, CliAction::Read)) return UsageError(*refused);
  for (const std::string& path : options.ReadPaths) {
    if (path.empty()) return UsageError("the report to read is missing (--read REPORT)");
  }
  if (const auto jobs = LastValue(words, Jobs)) {
    // 0 is refused because Jobs == 0 already means "not given", which stands for one reader for
    // each core.
    const auto number = NumberIn(*jobs, 1, 4096);
    if (!number) return UsageError("invalid number of readers '" + *jobs + "' (1..4096)");
    options.Jobs = *number;
  }
  std::string error;
  // The labels are read only once the path has passed, so `error` holds the message of whichever
  // step failed first.
  if (!ReadMetricsOption(words, options.MetricsPath, error) ||
      !ReadMetricsLabels(words, options.MetricsLabels, error)) {
    return UsageError(error);
  }
  // A page or the metrics are what was asked for: no summary beside them.
  const bool view = Has(words, Html) || Has(words, Metrics);
  // A format asked for by name wins over the view: --json with --html gives both the JSON and the
  // page, while --html alone prints no data. Summary is left for when none of these was given.
  options.Format = json        ? ReadFormat::Json
                   : jsonLines ? ReadFormat::JsonLines
                   : csv       ? ReadFormat::Csv
                   : view      ? ReadFormat::Nothing
                               : ReadFormat::Summary;
  return options;
}

// A device named for a capture: false with what is wrong when it cannot be one.
bool ReadDeviceToCapture(const std::string& name, std::string& error) {
  // Tested first so that an empty name gets its own message and is never resolved.
  if (name.empty()) {
    error = "the device needs a name (-d DEVICE)";
    return false;
  }
  const ResolvedDevice device = ResolvedDevice::Named(name);
  if (device.What == ResolvedDevice::Kind::NotAnAddress) {
    error = "the device " + QuotedNameCut(name) + " is no address: " + device.Problem;
    return false;
  }
  // A single capture does not wait for a router to call in; such ports are for --collect.
  if (device.CallsIn()) {
    error = "the device " + QuotedNameCut(name) + ": " + kListeningPortIsASite;
    return false;
  }
  return true;
}

// The report file is checked before the port, so a command line that lacks both is told about -o
// first.
CliOptions CaptureOptions(const Words& words, int port) {
  CliOptions options;
  options.Action = CliAction::Capture;
  // This may be the default 1 that nobody typed. The test for Has(words, Port) further down keeps
  // such a port from being used.
  options.Port = port;
  options.Device = LastValue(words, Device).value_or("");
  options.Output = LastValue(words, Output).value_or("");
  options.RecordPath = LastValue(words, Json).value_or("");
  options.Quiet = Has(words, Quiet);
  options.TracePath = LastValue(words, Trace).value_or("");
  if (options.Output.empty()) return UsageError("the report file is missing (-o FILE)");
  if (Has(words, Trace) && options.TracePath.empty()) {
    return UsageError("the wire trace needs a file name (--trace FILE)");
  }
  if (Has(words, Json) && options.RecordPath.empty()) {
    return UsageError("the JSON record needs a file name (--json RECORD)");
  }
  // Asks whether -d was written, not whether Device is filled, so an empty -d value is an error
  // and does not fall back to the COM port.
  if (Has(words, Device)) {
    std::string error;
    if (!ReadDeviceToCapture(options.Device, error)) return UsageError(error);
  } else if (!Has(words, Port)) {
    // A port nobody named is nobody's: requests sent down it could reach any device.
    return UsageError(kNoPortNamed);
  }
  return options;
}

// Takes no port, since each site brings its own. The two required paths are checked before the
// refused options, and the optional values come last.
CliOptions CollectOptions(const Words& words) {
  CliOptions options;
  options.Action = CliAction::Collect;
  options.SitesPath = *LastValue(words, Collect);
  options.IntoFolder = LastValue(words, Into).value_or("");
  options.CollectionJson = LastValue(words, Json).value_or("");
  options.CollectionJsonLines = LastValue(words, JsonLines).value_or("");
  options.Quiet = Has(words, Quiet);
  options.TraceFolder = LastValue(words, TraceInto).value_or("");
  if (options.SitesPath.empty()) return UsageError("the sites file is missing (--collect SITES)");
  // Covers both a missing --into and one with an empty value, as both leave the path empty.
  if (options.IntoFolder.empty()) {
    return UsageError("the folder of the reports is missing (--into FOLDER)");
  }
  if (const auto refused = RefusedOption(words, CliAction::Collect)) return UsageError(*refused);
  if (Has(words, Json) && options.CollectionJson.empty()) {
    return UsageError("the collection's document needs a file name (--json FILE)");
  }
  if (Has(words, TraceInto) && options.TraceFolder.empty()) {
    return UsageError("the wire traces need a folder (--trace-into FOLDER)");
  }
  if (Has(words, JsonLines) && options.CollectionJsonLines.empty()) {
    return UsageError("the collection's JSON Lines need a file name (--jsonl FILE)");
  }
  std::string error;
  if (!ReadMetricsOption(words, options.MetricsPath, error) ||
      !ReadMetricsLabels(words, options.MetricsLabels, error)) {
    return UsageError(error);
  }
  if (const auto jobs = LastValue(words, Jobs)) {
    const auto number = NumberIn(*jobs, 1, 4096);
    if (!number) return UsageError("invalid number of jobs '" + *jobs + "' (1..4096)");
    options.Jobs = *number;
  }
  if (const auto retries = LastValue(words, Retries)) {
    // 0 is allowed here, unlike for the jobs: it means that each site gets a single try.
    const auto number = NumberIn(*retries, 0, 100);
    if (!number) return UsageError("invalid number of retries '" + *retries + "' (0..100)");
    options.Retries = static_cast<unsigned>(*number);
  }
  // Without the option SiteTimeLimitMs keeps its 10 minutes; the call window below keeps its 30 in
  // the same way.
  if (const auto limit = LastValue(words, SiteTimeLimit)) {
    const auto ms = ParseDuration(*limit);
    if (!ms) {
      return UsageError("invalid time limit '" + *limit +
                        "' (a duration such as 90s, 10m or 1h30m, from 1 s to 24 h)");
    }
    options.SiteTimeLimitMs = *ms;
  }
  if (const auto window = LastValue(words, CallWindow)) {
    const auto ms = ParseDuration(*window);
    if (!ms) {
      return UsageError("invalid call window '" + *window +
                        "' (a duration such as 90s, 30m or 1h30m, from 1 s to 24 h)");
    }
    options.CallWindowMs = *ms;
  }
  if (const auto shard = LastValue(words, Shard)) {
    const std::size_t slash = shard->find('/');
    // N is read before K because it bounds K. Its lower limit of 1 also keeps *count - 1 from
    // wrapping below zero. A second slash, as in 1/2/3, leaves "2/3" here, which is not all digits
    // and is refused.
    const auto count =
        slash == std::string::npos ? std::nullopt : NumberIn(shard->substr(slash + 1), 1, 100000);
    const auto index = slash == std::string::npos || !count
                           ? std::nullopt
                           : NumberIn(shard->substr(0, slash), 0, *count - 1);
    // A missing slash or a bad N leaves `index` empty too, so this one test also covers the use of
    // *count below. 2/8 gives index 2 and count 8, while 8/8 is refused because K ends at 7.
    if (!index) {
      return UsageError("invalid shard '" + *shard + "' (K/N: shard K of N, K from 0 to N-1)");
    }
    options.ShardIndex = static_cast<unsigned>(*index);
    options.ShardCount = static_cast<unsigned>(*count);
  }
  // Read here because ParseCliOptions returns a collection before it reaches ReadViewOptions. For
  // a collection VIEW is a folder.
  options.ViewPath = LastValue(words, Html).value_or("");
  if (Has(words, Html) && options.ViewPath.empty()) {
    return UsageError("the overview needs a folder (--html VIEW)");
  }
  return options;
}

// --html and --captures, for both a capture and a read.
bool ReadViewOptions(const Words& words, CliOptions& options, std::string& error) {
  options.ViewPath = LastValue(words, Html).value_or("");
  if (Has(words, Html) && options.ViewPath.empty()) {
    error = "the view needs a file name (--html VIEW)";
    return false;
  }
  if (const auto captures = LastValue(words, Captures)) {
    // --captures only shapes the view, so it is refused without one, before its number is looked
    // at.
    if (options.ViewPath.empty()) {
      error = "--captures goes with --html VIEW";
      return false;
    }
    const std::string& text = *captures;
    // The order protects std::stoul: it runs only on one to four digits, where it can neither
    // throw nor overflow. "0" and "1001" are refused, and "0005" is 5.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) == 0 ||
        std::stoul(text) > 1000) {
      error = "invalid number of captures '" + text + "' (1..1000)";
      return false;
    }
    options.DetailedCaptures = std::stoul(text);
  }
  return true;
}

}  // namespace

// Adds up number and unit pairs from left to right. For "1h30m" the first turn adds 3600000 and
// the second 1800000, which makes 5400000 ms. Units may come in any order or repeat, so "30m1h"
// gives the same.
std::optional<std::uint32_t> ParseDuration(const std::string& text) {
  // Each number and the sum are held to the longest limit before they are multiplied or
  // added, so that nothing wraps past 2^64 into a short time.
  constexpr std::uint64_t kLongestMs = 24ULL * 3'600'000;
  // At most 16 characters means at most 16 digits, which std::stoull can hold, so it cannot throw
  // for range.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t digits = text.find_first_not_of("0123456789", at);
    // A unit with no number before it, as in "m" or the second unit of "1hm".
    if (digits == at) return std::nullopt;
    // When digits run to the end, `digits` is npos and the length is huge; substr cuts it to what
    // is left.
    const std::uint64_t value = std::stoull(text.substr(at, digits - at));
    // Stays in force when no unit follows, so "90" is 90 seconds.
    std::uint64_t scale = 1000;
    if (digits != std::string::npos) {
      const char unit = text[digits];
      // 0 marks an unknown letter and must be caught before the division by `scale` below.
      scale = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 0;
      if (scale == 0) return std::nullopt;
    } else if (at != 0) {
      return std::nullopt;  // "1h30": a unit is needed after the first
    }
    // For hours the first test allows a value up to 24. The second compares with the room left:
    // after "24h" that is 0, so "24h1s" is refused. Since `total` never passes kLongestMs, the
    // subtraction cannot wrap.
    if (value > kLongestMs / scale || value * scale > kLongestMs - total) return std::nullopt;
    total += value * scale;
    if (digits == std::string::npos) break;
    at = digits + 1;
  }
  // Refuses zero times such as "0s" or "0h0m", as the smallest step above zero is one second.
  if (total < 1000) return std::nullopt;
  // The largest total, 86400000, fits 32 bits.
  return static_cast<std::uint32_t>(total);
}

CliOptions ParseCliOptions(const std::vector<std::string>& arguments) {
  // Whether --json and --jsonl take a value depends on the action; the words are read once as
  // for reading to find it, then again with it known.
  const Words words =
      ReadWords(arguments, ActionOfTheValues(ReadWords(arguments, CliAction::Read)));
  // Help and version come before words.Error, so they are answered even when other words are
  // wrong. With both given, help wins.
  if (Has(words, Help)) return Only(CliAction::Help);
  if (Has(words, Version)) return Only(CliAction::Version);
  if (!words.Error.empty()) return UsageError(words.Error);

  // A starting value only; CaptureOptions still insists that a port or a device was named.
  int port = 1;
  // Checked before the action is chosen, so an invalid -p is reported for every action below, also
  // for those that would refuse -p or have no use for it.
  if (const auto value = LastValue(words, Port)) {
    std::string error;
    if (!ReadComNumber(*value, port, error)) return UsageError(error);
  }
  const CliAction action = ActionAsked(words);
  // The ports' commands return before OptionOfAnotherAction is asked, so options that do not
  // concern them are not refused.
  if (action == CliAction::ListPorts) return ListPortsOptions(words, port);
  if (action == CliAction::Map) return MapOptions(words, port);
  // Tests for --read among the words, not for the Read action. With --collect and --read together
  // the operands pass here, so the clash between the two can be reported instead of a stray
  // argument.
  if (!words.Operands.empty() && !Has(words, Read)) {
    return UsageError("unexpected argument '" + words.Operands.front() + "'");
  }
  if (action == CliAction::Unmap) return UnmapOptions(words, port);
  if (const auto refused = OptionOfAnotherAction(words, action)) return UsageError(*refused);
  if (action == CliAction::Collect) return CollectOptions(words);
  CliOptions chosen = action == CliAction::Read ? ReadOptions(words) : CaptureOptions(words, port);
  // Returns the first complaint as it is; going on to the view options could replace it with a
  // later one.
  if (chosen.Action == CliAction::UsageError) return chosen;
  std::string error;
  // Reached only by a capture or a read, whose other values are by now accepted.
  if (!ReadViewOptions(words, chosen, error)) return UsageError(error);
  return chosen;
}
