/*
 * Turns the arguments into Options and a logger count with getopt_long. Each value is checked as
 * its option is read and stored at once, so after a usage error the earlier options are already
 * set. Rules that concern two options wait until the loop has ended, which lets them come in
 * either order. No status means that the program goes on; the help and UsageError supply the
 * status that ends it.
 */
#include "tools/logger-sim/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "ports/com_number.h"
#include "ports/posix/ports_folder.h"
#include "tools/logger-sim/logger_content.h"
#include "tools/logger-sim/scenarios.h"

namespace loggersim {

namespace {

// The scenarios and stages are listed from the tables that Scenarios() and Stages() return, so a
// new row there shows up here by itself; the options are plain text and have to be kept in step
// with ParseOptions by hand. The text is a printf format whose one %s takes the ports folder, so a
// literal percent sign in it must be doubled.
void PrintHelp() {
  std::printf(
      "Usage: logger-sim [OPTION]...\n"
      "A simulated data logger on a pseudo-terminal. Prints the slave device as the first line\n"
      "of its output; open that device (or the COM number given with --com) with Quorvane.\n"
      "\n"
      "  --once               end after one complete capture has been served\n"
      "  --com N              link the device into the ports folder as com<N> (%s),\n"
      "                       through this process: the link leads nowhere once it ends\n"
      "  --wine-prefix DIR    also link it as DIR/dosdevices/com<N> (needs --com)\n"
      "  --scenario NAME      how the logger behaves (see below; default normal)\n"
      "  --stage STAGE        the stage a scenario acts on: 1-7 or a name below (default 1)\n"
      "  --chars N            for cut-short: characters left in the reply (default 99)\n"
      "  --extra-entries N    N audit entries (at most 15) newer than the usual ones, as a\n"
      "                       logger holds them at its next visit\n"
      "  --worn-memory        a memory in need of a visit: three of the oldest slots erased,\n"
      "                       an entry of month 13, two of 2099 and a repeated entry\n"
      "  --wire-rate          send at the real byte rate of the line speed (default)\n"
      "  --fast               send as fast as the pseudo-terminal takes it\n"
      "  --log FILE           write every byte received, with its time, to FILE\n"
      "  --count N            N loggers at once, each on a pseudo-terminal of its own (a line\n"
      "                       for each device; logs FILE.1 to FILE.N; not with --com)\n"
      "  --quiet              report only problems on stderr\n"
      "  --hang-up-at-once    hang-up: close the line as soon as the bytes are written, with\n"
      "                       the program's backlog still unread (default: 300 ms later)\n"
      "  -h, --help           show this help\n"
      "\nScenarios:\n",
      PortsFolder().c_str());
  for (const ScenarioInfo& info : Scenarios()) std::printf("  %-12s %s\n", info.Name, info.Help);
  std::printf("\nStages:\n");
  for (std::size_t i = 0; i < kStageCount; ++i) {
    // Numbered from 1, as --stage takes them, while the table counts from 0.
    std::printf("  %zu %-12s \"%s\"\n", i + 1, Stages()[i].Name,
                Printable(Stages()[i].Command).c_str());
  }
  std::printf(
      "\nThe logger answers at 9600 baud (19200 with only-19200), reports command bytes that\n"
      "come 100 ms or less after the previous one, unknown commands, and the line speed of\n"
      "each command on stderr. Links are removed when it ends (also on SIGINT and SIGTERM).\n");
}

// A whole decimal number from `minimum` to `maximum`, digits only.
std::optional<long> ParseNumber(const std::string& text, long minimum, long maximum) {
  // Nine digits at most keep the value within 999999999, which fits even a 32-bit long, so
  // std::stol below cannot throw for range; the digit test rules out signs, spaces and text
  // without a number. Leading zeros count towards the length: "007" is 7, but ten digits are
  // refused whatever their value.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long number = std::stol(text);
  if (number < minimum || number > maximum) return std::nullopt;
  return number;
}

// Returns the status rather than exiting, so that ParseOptions can report and return in one
// statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "logger-sim: %s\nTry 'logger-sim --help'.\n", message.c_str());
  return 2;
}

}  // namespace

// What no option names is left untouched, so the caller's initial values, that of `count`
// included, are the defaults.
std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::size_t& count) {
  // The values start above every character code, so that none can be taken for the 'h', ':' or '?'
  // that getopt_long also returns.
  enum {
    kOnce = 1000,
    kCom,
    kWine,
    kScenario,
    kStage,
    kChars,
    kWire,
    kFast,
    kLog,
    kQuiet,
    kAtOnce,
    kExtra,
    kWorn,
    kCount
  };
  // With a null third field getopt_long returns the fourth, the case to run below. The row of
  // zeros ends the table and must stay last.
  const option longOptions[] = {{"once", no_argument, nullptr, kOnce},
                                {"com", required_argument, nullptr, kCom},
                                {"wine-prefix", required_argument, nullptr, kWine},
                                {"scenario", required_argument, nullptr, kScenario},
                                {"stage", required_argument, nullptr, kStage},
                                {"chars", required_argument, nullptr, kChars},
                                {"wire-rate", no_argument, nullptr, kWire},
                                {"fast", no_argument, nullptr, kFast},
                                {"log", required_argument, nullptr, kLog},
                                {"quiet", no_argument, nullptr, kQuiet},
                                {"hang-up-at-once", no_argument, nullptr, kAtOnce},
                                {"extra-entries", required_argument, nullptr, kExtra},
                                {"worn-memory", no_argument, nullptr, kWorn},
                                {"count", required_argument, nullptr, kCount},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; the cases below report through UsageError instead.
  opterr = 0;
  for (;;) {
    // The leading ':' tells an option without its value (':') from an unknown one ('?').
    const int choice = getopt_long(argc, argv, ":h", longOptions, nullptr);
    if (choice == -1) break;
    // optarg is null for an option without a value, and a std::string must not be made from a null
    // pointer.
    const std::string value = optarg != nullptr ? optarg : "";
    switch (choice) {
      case kOnce:
        options.Once = true;
        break;
      case kCom: {
        const auto number = ParseComNumber(value);
        if (!number) return UsageError("invalid COM number '" + value + "' (0..255)");
        options.Com = *number;
        break;
      }
      case kWine:
        options.WinePrefix = value;
        break;
      case kScenario:
        if (!FindScenario(value, options.Behaviour.Kind)) {
          return UsageError("unknown scenario '" + value + "'");
        }
        break;
      case kStage:
        if (!FindStage(value, options.Behaviour.Target)) {
          return UsageError("unknown stage '" + value + "'");
        }
        break;
      case kChars: {
        // The upper limit is the largest number nine digits can hold, so here ParseNumber refuses
        // only what is empty, too long or not all digits.
        const auto number = ParseNumber(value, 0, 999'999'999);
        if (!number) return UsageError("invalid character count '" + value + "'");
        options.Behaviour.Characters = static_cast<std::size_t>(*number);
        break;
      }
      // --wire-rate and --fast set the same flag, so the later of the two wins.
      case kWire:
        options.Fast = false;
        break;
      case kFast:
        options.Fast = true;
        break;
      case kLog:
        options.LogPath = value;
        break;
      case kQuiet:
        options.Quiet = true;
        break;
      case kAtOnce:
        options.HangUpAtOnce = true;
        break;
      case kExtra: {
        const auto number = ParseNumber(value, 0, static_cast<long>(kMostExtraEntries));
        // The 15 in this message is written out: it must change with kMostExtraEntries, which is
        // itself the number of empty slots, 5 to 19.
        if (!number) return UsageError("invalid number of extra entries '" + value + "' (0..15)");
        options.Behaviour.ExtraEntries = static_cast<std::size_t>(*number);
        break;
      }
      case kWorn:
        options.Behaviour.WornMemory = true;
        break;
      case kCount: {
        const auto number = ParseNumber(value, 1, 4000);
        if (!number) return UsageError("invalid number of loggers '" + value + "' (1..4000)");
        count = static_cast<std::size_t>(*number);
        break;
      }
      case 'h':
        // Ends the reading at once: options after --help are not looked at, while a wrong one
        // before it has already returned 2.
        PrintHelp();
        return 0;
      case ':':
        // Only long options take a value here, and getopt_long has already moved optind past the
        // one at fault, hence the step back.
        return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      // getopt_long also answers '?' for a shortened name that fits several options (--co: com or
      // count) and for a value where none is taken (--fast=1), so those end here too.
      default:
        return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  // optind now stands at the first argument that is no option, if there is one; the simulator
  // takes none.
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (!options.WinePrefix.empty() && !options.Com) return UsageError("--wine-prefix needs --com");
  // One link can lead to one device only. A count of 1 passes, so --count 1 --com 5 is accepted.
  if (count > 1 && options.Com)
    return UsageError("--count and --com: one COM number, many loggers");
  return std::nullopt;
}

}  // namespace loggersim
