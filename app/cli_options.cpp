#include "app/cli_options.h"

#include <algorithm>
#include <optional>

#include "ports/com_number.h"

const char* const kCliUsage =
    "Usage: quorvane-cli [-p N] [-d DEVICE] -o FILE [-q] [--json RECORD] [--html VIEW]\n"
    "       quorvane-cli --read REPORT|FOLDER... [--json | --jsonl | --csv] [--html VIEW]\n"
    "       quorvane-cli --collect SITES --into FOLDER [--html VIEW] [--jobs N]\n"
    "                    [--retries R] [--site-time-limit DURATION] [--shard K/N]\n"
    "                    [--json FILE] [--jsonl FILE]\n"
    "Captures a data logger's diagnostic report into FILE (each capture appends one block),\n"
    "reads a report file back as data, or collects every logger of a sites list at once.\n"
    "\n"
    "  -p, --port N       COM port number 0..255 (default 1)\n"
    "  -d, --device NAME  open this device instead of COM N: a path on Linux,\n"
    "                     a name such as \\\\.\\COM12 on Windows, or a device server's\n"
    "                     address: rfc2217://HOST:PORT (RFC 2217), tcp://HOST:PORT (raw)\n"
    "  -o, --output FILE  the report file\n"
    "  -q, --quiet        print only errors\n"
    "      --json RECORD  also write a JSON record of the capture to RECORD\n"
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
    "      --json FILE    the collection as one JSON document; --jsonl FILE a line a site\n"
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
  Help,
  Version
};

// Json takes a value (the record's file) when capturing or collecting, none when it names the
// form of --read's or --list-ports' output; JsonLines a value (its file) when collecting.
enum class Takes { Nothing, Value, ValueWhenCapturing, ValueWhenCollecting };

// What the command line asks for, as far as the options' values depend on it.
enum class Mode { Capturing, Collecting, Other };

struct KnownOption {
  OptionId Id;
  const char* Long;
  char Short;  // 0: none
  Takes Value;
};

constexpr KnownOption kOptions[] = {
    {OptionId::Port, "port", 'p', Takes::Value},
    {OptionId::Device, "device", 'd', Takes::Value},
    {OptionId::Output, "output", 'o', Takes::Value},
    {OptionId::Quiet, "quiet", 'q', Takes::Nothing},
    {OptionId::Json, "json", 0, Takes::ValueWhenCapturing},
    {OptionId::JsonLines, "jsonl", 0, Takes::ValueWhenCollecting},
    {OptionId::Csv, "csv", 0, Takes::Nothing},
    {OptionId::Read, "read", 0, Takes::Value},
    {OptionId::ListPorts, "list-ports", 0, Takes::Nothing},
    {OptionId::Map, "map", 0, Takes::Value},
    {OptionId::Unmap, "unmap", 0, Takes::Value},
    {OptionId::Html, "html", 0, Takes::Value},
    {OptionId::Captures, "captures", 0, Takes::Value},
    {OptionId::Collect, "collect", 0, Takes::Value},
    {OptionId::Into, "into", 0, Takes::Value},
    {OptionId::Jobs, "jobs", 0, Takes::Value},
    {OptionId::Retries, "retries", 0, Takes::Value},
    {OptionId::SiteTimeLimit, "site-time-limit", 0, Takes::Value},
    {OptionId::Shard, "shard", 0, Takes::Value},
    {OptionId::Help, "help", 'h', Takes::Nothing},
    {OptionId::Version, "version", 'V', Takes::Nothing},
};

struct Occurrence {
  OptionId Id;
  std::string Spelled;  // as the user wrote it: "-p", "--dev"
  std::optional<std::string> Value;
  bool Glued = false;  // the value in the same word: -p3, --port=3
};

struct Words {
  std::vector<Occurrence> Options;
  std::vector<std::string> Operands;
  std::string Error;  // the first word that could not be read; nothing after it was
};

bool TakesValue(const KnownOption& known, Mode mode) {
  switch (known.Value) {
    case Takes::Nothing:
      return false;
    case Takes::Value:
      return true;
    case Takes::ValueWhenCapturing:
      return mode == Mode::Capturing || mode == Mode::Collecting;
    case Takes::ValueWhenCollecting:
      return mode == Mode::Collecting;
  }
  return false;
}

// The option a long name stands for: itself, or the one option it is the beginning of.
const KnownOption* FindLong(const std::string& name, std::string& error) {
  std::vector<const KnownOption*> beginnings;
  for (const KnownOption& known : kOptions) {
    const std::string full = known.Long;
    if (full == name) return &known;
    if (!name.empty() && full.compare(0, name.size(), name) == 0) beginnings.push_back(&known);
  }
  if (beginnings.size() == 1) return beginnings.front();
  if (beginnings.empty()) {
    error = "unknown option '--" + name + "'";
    return nullptr;
  }
  error = "option '--" + name + "' is ambiguous; possibilities:";
  for (const KnownOption* known : beginnings) error += " '--" + std::string(known->Long) + "'";
  return nullptr;
}

const KnownOption* FindShort(char letter) {
  for (const KnownOption& known : kOptions) {
    if (known.Short == letter) return &known;
  }
  return nullptr;
}

class WordReader {
 public:
  WordReader(const std::vector<std::string>& arguments, Mode mode)
      : Arguments(arguments), Reading(mode) {}

  Words Read() {
    for (At = 0; At < Arguments.size() && Result.Error.empty(); ++At) {
      const std::string& word = Arguments[At];
      if (word == "--") {
        Result.Operands.insert(Result.Operands.end(), Arguments.begin() + At + 1, Arguments.end());
        break;
      }
      if (word.rfind("--", 0) == 0) {
        ReadLong(word.substr(2));
      } else if (word.size() > 1 && word[0] == '-') {
        ReadShorts(word);
      } else {
        Result.Operands.push_back(word);
      }
    }
    return Result;
  }

 private:
  void ReadLong(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    std::string error;
    const KnownOption* known = FindLong(name, error);
    if (known == nullptr) {
      Result.Error = error;
      return;
    }
    const std::string spelled = "--" + name;
    if (!TakesValue(*known, Reading)) {
      if (equals != std::string::npos) {
        Result.Error = "option '--" + std::string(known->Long) + "' takes no value here";
        return;
      }
      Result.Options.push_back({known->Id, spelled, std::nullopt, false});
      return;
    }
    if (equals != std::string::npos) {
      Result.Options.push_back({known->Id, spelled, text.substr(equals + 1), true});
      return;
    }
    TakeNextWordAsValue(*known, spelled);
  }

  void ReadShorts(const std::string& word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      const KnownOption* known = FindShort(word[i]);
      const std::string spelled = std::string("-") + word[i];
      if (known == nullptr) {
        Result.Error = "unknown option '" + spelled + "'";
        return;
      }
      if (!TakesValue(*known, Reading)) {
        Result.Options.push_back({known->Id, spelled, std::nullopt, false});
        continue;
      }
      // The rest of the word is the value, or else the next word.
      if (i + 1 < word.size()) {
        Result.Options.push_back({known->Id, spelled, word.substr(i + 1), true});
      } else {
        TakeNextWordAsValue(*known, spelled);
      }
      return;
    }
  }

  void TakeNextWordAsValue(const KnownOption& known, const std::string& spelled) {
    if (At + 1 >= Arguments.size()) {
      Result.Error = "option '" + spelled + "' needs a value";
      return;
    }
    Result.Options.push_back({known.Id, spelled, Arguments[++At], false});
  }

  const std::vector<std::string>& Arguments;
  Mode Reading;
  std::size_t At = 0;
  Words Result;
};

bool Has(const Words& words, OptionId id) {
  return std::any_of(words.Options.begin(), words.Options.end(),
                     [id](const Occurrence& o) { return o.Id == id; });
}

// The last value given for `id` (the last one counts, as with getopt).
std::optional<std::string> LastValue(const Words& words, OptionId id) {
  std::optional<std::string> value;
  for (const Occurrence& o : words.Options) {
    if (o.Id == id) value = o.Value;
  }
  return value;
}

CliOptions Only(CliAction action) {
  CliOptions options;
  options.Action = action;
  return options;
}

CliOptions UsageError(std::string message) {
  CliOptions options;
  options.Action = CliAction::UsageError;
  options.Error = std::move(message);
  return options;
}

bool ReadComNumber(const std::string& text, int& number, std::string& error) {
  const auto parsed = ParseComNumber(text);
  if (!parsed) {
    error = "invalid port number '" + text + "' (0..255)";
    return false;
  }
  number = *parsed;
  return true;
}

Mode ModeOf(const Words& words) {
  if (Has(words, OptionId::Collect)) return Mode::Collecting;
  const bool other = Has(words, OptionId::Read) || Has(words, OptionId::ListPorts) ||
                     Has(words, OptionId::Map) || Has(words, OptionId::Unmap);
  return other ? Mode::Other : Mode::Capturing;
}

// A whole number from `lowest` to `highest`, digits only.
std::optional<unsigned long> NumberIn(const std::string& text, unsigned long lowest,
                                      unsigned long highest) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long number = std::stoul(text);
  if (number < lowest || number > highest) return std::nullopt;
  return number;
}

CliOptions ReadOptions(const Words& words) {
  CliOptions options;
  options.Action = CliAction::Read;
  options.ReadPaths = {*LastValue(words, OptionId::Read)};
  // More reports and folders after the options: --read a.txt b.txt site4/
  options.ReadPaths.insert(options.ReadPaths.end(), words.Operands.begin(), words.Operands.end());
  const bool json = Has(words, OptionId::Json);
  const bool jsonLines = Has(words, OptionId::JsonLines);
  const bool csv = Has(words, OptionId::Csv);
  if (int{json} + int{jsonLines} + int{csv} > 1) {
    return UsageError("--json, --jsonl and --csv: choose one");
  }
  // The capture's options would do nothing here: said, rather than taken silently.
  for (const Occurrence& o : words.Options) {
    if (o.Id != OptionId::Output && o.Id != OptionId::Port && o.Id != OptionId::Device &&
        o.Id != OptionId::Quiet) {
      continue;
    }
    std::string message = "--read takes no " + o.Spelled + ": it reads, it captures nothing";
    // -dash.txt read as -d with ash.txt: a file whose name begins with a dash.
    if (o.Value && o.Spelled.size() == 2 && o.Glued) {
      message += " (a file named '" + o.Spelled + *o.Value + "'? name it ./" + o.Spelled +
                 *o.Value + " or after --)";
    }
    return UsageError(message);
  }
  for (const std::string& path : options.ReadPaths) {
    if (path.empty()) return UsageError("the report to read is missing (--read REPORT)");
  }
  if (const auto jobs = LastValue(words, OptionId::Jobs)) {
    const auto number = NumberIn(*jobs, 1, 4096);
    if (!number) return UsageError("invalid number of readers '" + *jobs + "' (1..4096)");
    options.Jobs = *number;
  }
  const bool view = Has(words, OptionId::Html);
  options.Format = json        ? ReadFormat::Json
                   : jsonLines ? ReadFormat::JsonLines
                   : csv       ? ReadFormat::Csv
                   : view      ? ReadFormat::Nothing
                               : ReadFormat::Summary;
  return options;
}

CliOptions CaptureOptions(const Words& words) {
  CliOptions options;
  options.Action = CliAction::Capture;
  options.Device = LastValue(words, OptionId::Device).value_or("");
  options.Output = LastValue(words, OptionId::Output).value_or("");
  options.RecordPath = LastValue(words, OptionId::Json).value_or("");
  options.Quiet = Has(words, OptionId::Quiet);
  if (Has(words, OptionId::Csv) || Has(words, OptionId::JsonLines)) {
    return UsageError("--csv and --jsonl go with --read REPORT");
  }
  if (options.Output.empty()) return UsageError("the report file is missing (-o FILE)");
  if (Has(words, OptionId::Json) && options.RecordPath.empty()) {
    return UsageError("the JSON record needs a file name (--json RECORD)");
  }
  return options;
}

CliOptions CollectOptions(const Words& words) {
  CliOptions options;
  options.Action = CliAction::Collect;
  options.SitesPath = *LastValue(words, OptionId::Collect);
  options.IntoFolder = LastValue(words, OptionId::Into).value_or("");
  options.CollectionJson = LastValue(words, OptionId::Json).value_or("");
  options.CollectionJsonLines = LastValue(words, OptionId::JsonLines).value_or("");
  options.Quiet = Has(words, OptionId::Quiet);
  if (options.SitesPath.empty()) return UsageError("the sites file is missing (--collect SITES)");
  if (options.IntoFolder.empty()) {
    return UsageError("the folder of the reports is missing (--into FOLDER)");
  }
  for (const Occurrence& o : words.Options) {
    if (o.Id == OptionId::Port || o.Id == OptionId::Device || o.Id == OptionId::Output ||
        o.Id == OptionId::Csv || o.Id == OptionId::Read || o.Id == OptionId::Captures) {
      return UsageError("--collect takes no " + o.Spelled +
                        ": each site's port and report come from the sites file");
    }
  }
  if (Has(words, OptionId::Json) && options.CollectionJson.empty()) {
    return UsageError("the collection's document needs a file name (--json FILE)");
  }
  if (Has(words, OptionId::JsonLines) && options.CollectionJsonLines.empty()) {
    return UsageError("the collection's JSON Lines need a file name (--jsonl FILE)");
  }
  if (const auto jobs = LastValue(words, OptionId::Jobs)) {
    const auto number = NumberIn(*jobs, 1, 4096);
    if (!number) return UsageError("invalid number of jobs '" + *jobs + "' (1..4096)");
    options.Jobs = *number;
  }
  if (const auto retries = LastValue(words, OptionId::Retries)) {
    const auto number = NumberIn(*retries, 0, 100);
    if (!number) return UsageError("invalid number of retries '" + *retries + "' (0..100)");
    options.Retries = static_cast<unsigned>(*number);
  }
  if (const auto limit = LastValue(words, OptionId::SiteTimeLimit)) {
    const auto ms = ParseDuration(*limit);
    if (!ms) {
      return UsageError("invalid time limit '" + *limit +
                        "' (a duration such as 90s, 10m or 1h30m, from 1 s to 24 h)");
    }
    options.SiteTimeLimitMs = *ms;
  }
  if (const auto shard = LastValue(words, OptionId::Shard)) {
    const std::size_t slash = shard->find('/');
    const auto count =
        slash == std::string::npos ? std::nullopt : NumberIn(shard->substr(slash + 1), 1, 100000);
    const auto index = slash == std::string::npos || !count
                           ? std::nullopt
                           : NumberIn(shard->substr(0, slash), 0, *count - 1);
    if (!index) {
      return UsageError("invalid shard '" + *shard + "' (K/N: shard K of N, K from 0 to N-1)");
    }
    options.ShardIndex = static_cast<unsigned>(*index);
    options.ShardCount = static_cast<unsigned>(*count);
  }
  return options;
}

// --html and --captures, for both a capture and a read.
bool ReadViewOptions(const Words& words, CliOptions& options, std::string& error) {
  options.ViewPath = LastValue(words, OptionId::Html).value_or("");
  if (Has(words, OptionId::Html) && options.ViewPath.empty()) {
    error = "the view needs a file name (--html VIEW)";
    return false;
  }
  if (const auto captures = LastValue(words, OptionId::Captures)) {
    if (options.ViewPath.empty()) {
      error = "--captures goes with --html VIEW";
      return false;
    }
    const std::string& text = *captures;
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

std::optional<std::uint32_t> ParseDuration(const std::string& text) {
  // Each number and the sum are held to the longest limit before they are multiplied or
  // added, so that nothing wraps past 2^64 into a short time.
  constexpr std::uint64_t kLongestMs = 24ULL * 3'600'000;
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t digits = text.find_first_not_of("0123456789", at);
    if (digits == at) return std::nullopt;
    const std::uint64_t value = std::stoull(text.substr(at, digits - at));
    std::uint64_t scale = 1000;
    if (digits != std::string::npos) {
      const char unit = text[digits];
      scale = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 0;
      if (scale == 0) return std::nullopt;
    } else if (at != 0) {
      return std::nullopt;  // "1h30": a unit is needed after the first
    }
    if (value > kLongestMs / scale || value * scale > kLongestMs - total) return std::nullopt;
    total += value * scale;
    if (digits == std::string::npos) break;
    at = digits + 1;
  }
  if (total < 1000) return std::nullopt;
  return static_cast<std::uint32_t>(total);
}

CliOptions ParseCliOptions(const std::vector<std::string>& arguments) {
  // Whether --json takes a value depends on what the command does; the words are read once to
  // find that out, then again with it known.
  const Mode mode = ModeOf(WordReader(arguments, Mode::Other).Read());
  const Words words = WordReader(arguments, mode).Read();
  if (Has(words, OptionId::Help)) return Only(CliAction::Help);
  if (Has(words, OptionId::Version)) return Only(CliAction::Version);
  if (!words.Error.empty()) return UsageError(words.Error);

  CliOptions options;
  std::string error;
  if (const auto port = LastValue(words, OptionId::Port)) {
    if (!ReadComNumber(*port, options.Port, error)) return UsageError(error);
  }
  if (Has(words, OptionId::ListPorts)) {
    options.Action = CliAction::ListPorts;
    options.ListAsJson = Has(words, OptionId::Json);
    return options;
  }
  if (const auto map = LastValue(words, OptionId::Map)) {
    if (words.Operands.size() != 1) return UsageError("--map N DEVICE: which device?");
    if (!ReadComNumber(*map, options.ComNumber, error)) return UsageError(error);
    options.Action = CliAction::Map;
    options.MapDevice = words.Operands.front();
    return options;
  }
  if (!words.Operands.empty() && !Has(words, OptionId::Read)) {
    return UsageError("unexpected argument '" + words.Operands.front() + "'");
  }
  if (const auto unmap = LastValue(words, OptionId::Unmap)) {
    if (!ReadComNumber(*unmap, options.ComNumber, error)) return UsageError(error);
    options.Action = CliAction::Unmap;
    return options;
  }
  for (const OptionId collecting : {OptionId::Into, OptionId::Jobs, OptionId::Retries,
                                    OptionId::SiteTimeLimit, OptionId::Shard}) {
    // --jobs also tells how many reports an overview reads at once.
    if (collecting == OptionId::Jobs && Has(words, OptionId::Read)) continue;
    if (Has(words, collecting) && !Has(words, OptionId::Collect)) {
      for (const Occurrence& o : words.Options) {
        if (o.Id == collecting) return UsageError(o.Spelled + " goes with --collect SITES");
      }
    }
  }
  if (Has(words, OptionId::Collect)) {
    if (Has(words, OptionId::Read)) return UsageError("--collect and --read: choose one");
    CliOptions collect = CollectOptions(words);
    if (collect.Action == CliAction::UsageError) return collect;
    collect.ViewPath = LastValue(words, OptionId::Html).value_or("");
    if (Has(words, OptionId::Html) && collect.ViewPath.empty()) {
      return UsageError("the overview needs a folder (--html VIEW)");
    }
    return collect;
  }
  CliOptions chosen = Has(words, OptionId::Read) ? ReadOptions(words) : CaptureOptions(words);
  if (chosen.Action == CliAction::UsageError) return chosen;
  if (!ReadViewOptions(words, chosen, error)) return UsageError(error);
  if (chosen.Action == CliAction::Capture) chosen.Port = options.Port;
  return chosen;
}
