/*
 * Checks how ParseCliOptions turns a list of arguments into an action and its settings, and how
 * ParseDuration reads a length of time. Most cases are rows of one table: small builder functions
 * fill an OptionsCase, and a single parameterized test parses the row's arguments and compares the
 * result, field by field for an accepted line and by a piece of the message for a refused one.
 * Separate tests cover what the table has no fields for: the collection's settings, the metrics
 * and their labels, and numbers too large to hold. Each test parses afresh, so the order of rows
 * and tests does not matter.
 */
#include "app/cli_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// An argument list and what it must come to; the fields not named keep their defaults.
struct OptionsCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique in the table and made
  // of letters, digits and underscores only.
  std::string Name;
  // The words after the program's name: the first element is already an option or an operand, so
  // no row begins with the program itself.
  std::vector<std::string> Arguments;
  // Has no default, so a row declared bare holds an indeterminate value here until it is set. The
  // builders all go through Case, which sets it.
  CliAction Action;
  std::string Error;  // for a usage error: words the message holds
  // 1 is what an accepted line leaves when it gives no -p, for instance a capture by -d, so this
  // value alone does not say that port 1 was asked for. A capture that names neither a port nor a
  // device is refused instead.
  int Port = 1;
  std::string Device;
  std::string Output;
  std::string RecordPath;
  // Compared in order. Operands around other options are gathered too: "--read a.txt site4/
  // --jsonl b.txt" must give a.txt, site4/, b.txt.
  std::vector<std::string> ReadPaths;
  // Summary is expected of every accepted line that asks for no other form, captures and port
  // commands included. A read given only --html expects Nothing, since the view is then its sole
  // output.
  ReadFormat Format = ReadFormat::Summary;
  bool Quiet = false;
  // Set by --json only beside --list-ports. The same option names the record file of a capture,
  // picks the form of a read and names the document of a collection, so a change to --json must be
  // tried against all four.
  bool ListAsJson = false;
  // The number given to --map or --unmap, kept apart from Port: "--map 3 /dev/ttyUSB0" must give 3
  // here and leave Port at 1.
  int ComNumber = 0;
  std::string MapDevice;
  std::string ViewPath;
  // The number given to --captures, which is accepted only together with --html and from 1 to
  // 1000. It stays 1 when the option is absent.
  std::size_t DetailedCaptures = 1;
};

// Holds no state of its own; GoogleTest makes a new fixture for each row, and the row is all that
// differs between them.
class CliOptionsTable : public testing::TestWithParam<OptionsCase> {};

// One body serves accepted and refused rows alike. A new field in OptionsCase is checked only once
// a comparison for it is added below.
TEST_P(CliOptionsTable, ArgumentsGiveWhatToDo) {
  const OptionsCase& row = GetParam();
  const CliOptions options = ParseCliOptions(row.Arguments);
  // Stops the row here on a mismatch, because the other fields say little once the action is
  // wrong. The parser's message is printed, which tells why a line expected to pass was refused.
  ASSERT_EQ(options.Action, row.Action) << options.Error;
  if (row.Action == CliAction::UsageError) {
    // Looks for a part of the message, so wording around it may change freely. An empty Error
    // would be found in any message, so a refused row needs real words to prove which rule refused
    // it.
    EXPECT_NE(options.Error.find(row.Error), std::string::npos) << options.Error;
    // For a refused line only the message counts; what the other fields hold by then is left
    // unchecked.
    return;
  }
  // From here each field is compared even when the row did not set it, so an option that leaks
  // into an action it does not belong to is caught. "-o r.txt --help" must give Help with Output
  // still empty, and "--unmap 3 --into r -q" must leave Quiet false.
  EXPECT_EQ(options.Port, row.Port);
  EXPECT_EQ(options.Device, row.Device);
  EXPECT_EQ(options.Output, row.Output);
  EXPECT_EQ(options.RecordPath, row.RecordPath);
  EXPECT_EQ(options.ReadPaths, row.ReadPaths);
  EXPECT_EQ(options.Format, row.Format);
  EXPECT_EQ(options.Quiet, row.Quiet);
  EXPECT_EQ(options.ListAsJson, row.ListAsJson);
  EXPECT_EQ(options.ComNumber, row.ComNumber);
  EXPECT_EQ(options.MapDevice, row.MapDevice);
  EXPECT_EQ(options.ViewPath, row.ViewPath);
  EXPECT_EQ(options.DetailedCaptures, row.DetailedCaptures);
}

// Takes a finished row by value and returns it changed, so it can wrap either a capture or a read.
// The default of 1 matches the field's own default, for lines without --captures.
OptionsCase WithView(OptionsCase row, std::string view, std::size_t captures = 1) {
  row.ViewPath = std::move(view);
  row.DetailedCaptures = captures;
  return row;
}

// The base of the other builders: it sets the three fields every row needs and leaves the rest at
// their defaults. Used directly for Help and Version, where those defaults are the whole
// expectation.
OptionsCase Case(std::string name, std::vector<std::string> arguments, CliAction action) {
  OptionsCase row;
  row.Name = std::move(name);
  row.Arguments = std::move(arguments);
  row.Action = action;
  return row;
}

// The port is always spelled out, so a line that names only a device passes 1, the untouched
// default. Where an option is repeated the last value is expected: "-p 2 -p 4 -o a -o b" gives
// port 4 and output b.
OptionsCase Captures(std::string name, std::vector<std::string> arguments, int port,
                     std::string device, std::string output, std::string record = {},
                     bool quiet = false) {
  OptionsCase row = Case(std::move(name), std::move(arguments), CliAction::Capture);
  row.Port = port;
  row.Device = std::move(device);
  row.Output = std::move(output);
  row.RecordPath = std::move(record);
  row.Quiet = quiet;
  return row;
}

// For one report. The format is what the whole line comes to, wherever its option stands: "--json
// --read r.txt" and "--read r.txt --json" both expect Json, with --json taking no value in either.
OptionsCase Reads(std::string name, std::vector<std::string> arguments, std::string path,
                  ReadFormat format) {
  OptionsCase row = Case(std::move(name), std::move(arguments), CliAction::Read);
  row.ReadPaths = {std::move(path)};
  row.Format = format;
  return row;
}

OptionsCase ReadsMany(std::string name, std::vector<std::string> arguments,
                      std::vector<std::string> paths, ReadFormat format) {
  // The empty path only fills the parameter; the list it makes, one empty string, is replaced
  // whole on the next line.
  OptionsCase row = Reads(std::move(name), std::move(arguments), {}, format);
  row.ReadPaths = std::move(paths);
  return row;
}

// The text should be long enough to tell one refusal from another, above all where a line breaks
// two rules. "--read r.txt --json --csv -p 3" expects the words on choosing one form, not those on
// -p, which fixes the order of the checks.
OptionsCase Refuses(std::string name, std::vector<std::string> arguments, std::string error) {
  OptionsCase row = Case(std::move(name), std::move(arguments), CliAction::UsageError);
  row.Error = std::move(error);
  return row;
}

// Output and Format stay at their defaults, so "--list-ports -o r.txt --csv" is expected to be
// accepted with Output empty and Format Summary: the other options are passed over, not stored.
OptionsCase Lists(std::string name, std::vector<std::string> arguments, bool json) {
  OptionsCase row = Case(std::move(name), std::move(arguments), CliAction::ListPorts);
  row.ListAsJson = json;
  return row;
}

// Serves both commands: --map needs a device and --unmap has none, hence the empty default. The
// device is an operand and may come first, as in "/dev/ttyUSB0 --map=16".
OptionsCase Maps(std::string name, std::vector<std::string> arguments, CliAction action, int number,
                 std::string device = {}) {
  OptionsCase row = Case(std::move(name), std::move(arguments), action);
  row.ComNumber = number;
  row.MapDevice = std::move(device);
  return row;
}

// Several rows hold only as pairs. After a space, a word with a dash is a value unless it reads as
// an option: "-o -report.txt" names a file, but "--trace -o" is refused. Joined with "=", even
// "--json=-q" is a file name. An abbreviation must fit one option, so "--rea" is --read while
// "--js" could be --json or --jsonl and is refused. Operands are stricter: "-dash.txt" after
// --read is taken as -d, and needs "./" or a preceding "--". The last argument names each test
// from its row.
INSTANTIATE_TEST_SUITE_P(
    Table, CliOptionsTable,
    testing::Values(
        Captures("ShortOptions", {"-p", "3", "-o", "r.txt"}, 3, "", "r.txt"),
        Captures("ValuesJoinedToShortOptions", {"-p12", "-or.txt", "-q"}, 12, "", "r.txt", "",
                 true),
        Captures("ClusteredShortOptions", {"-qp", "7", "-o", "r.txt"}, 7, "", "r.txt", "", true),
        Captures("LongOptionsWithEquals", {"--port=255", "--output=r.txt"}, 255, "", "r.txt"),
        Captures("AbbreviatedLongOptions", {"--dev", "/dev/ttyUSB0", "--out", "r.txt", "--qu"}, 1,
                 "/dev/ttyUSB0", "r.txt", "", true),
        Captures("JsonTakesTheRecordWhenCapturing", {"-p1", "-o", "r.txt", "--json", "r.json"}, 1,
                 "", "r.txt", "r.json"),
        Captures("RecordNamedLikeAnOption", {"-p1", "-o", "r.txt", "--json=-q"}, 1, "", "r.txt",
                 "-q"),
        Captures("LastValueCounts", {"-p", "2", "-p", "4", "-o", "a", "-o", "b"}, 4, "", "b"),
        Captures("DashDashEndsOptions", {"-p1", "-o", "r.txt", "--"}, 1, "", "r.txt"),
        Captures("ValueThatBeginsWithADash", {"-p1", "-o", "-report.txt"}, 1, "", "-report.txt"),
        Captures("ADeviceServer", {"-d", "rfc2217://box:7001", "-o", "r.txt"}, 1,
                 "rfc2217://box:7001", "r.txt"),
        Reads("ReadSummary", {"--read", "r.txt"}, "r.txt", ReadFormat::Summary),
        Reads("ReadJsonAfter", {"--read", "r.txt", "--json"}, "r.txt", ReadFormat::Json),
        Reads("ReadJsonBefore", {"--json", "--read", "r.txt"}, "r.txt", ReadFormat::Json),
        Reads("ReadAbbreviated", {"--rea=r.txt", "--cs"}, "r.txt", ReadFormat::Csv),
        Reads("ReadStandardInput", {"--read", "-", "--csv"}, "-", ReadFormat::Csv),
        Reads("ReadJsonLines", {"--jsonl", "--read=r.txt"}, "r.txt", ReadFormat::JsonLines),
        ReadsMany("ReadSeveralAndFolders", {"--read", "a.txt", "site4/", "--jsonl", "b.txt"},
                  {"a.txt", "site4/", "b.txt"}, ReadFormat::JsonLines),
        ReadsMany("ReadAGlobbedFolder", {"--csv", "--read", "r/1.txt", "r/2.txt", "--", "-x.txt"},
                  {"r/1.txt", "r/2.txt", "-x.txt"}, ReadFormat::Csv),
        WithView(Captures("CaptureWithView", {"-p1", "-o", "r.txt", "--html", "v.html"}, 1, "",
                          "r.txt"),
                 "v.html"),
        WithView(Reads("ReadOnlyTheView", {"--read", "r.txt", "--html=v.html", "--captures", "3"},
                       "r.txt", ReadFormat::Nothing),
                 "v.html", 3),
        WithView(Reads("ReadCsvAndTheView", {"--read", "r.txt", "--csv", "--ht", "v.html"}, "r.txt",
                       ReadFormat::Csv),
                 "v.html"),
        Lists("ListPorts", {"--list-ports"}, false),
        Lists("ListPortsAsJsonAbbreviated", {"--list", "--json"}, true),
        Lists("JsonBeforeListPorts", {"--json", "--list-ports"}, true),
        Maps("Map", {"--map", "3", "/dev/ttyUSB0"}, CliAction::Map, 3, "/dev/ttyUSB0"),
        Maps("MapDeviceFirst", {"/dev/ttyUSB0", "--map=16"}, CliAction::Map, 16, "/dev/ttyUSB0"),
        Maps("Unmap", {"--unm", "3"}, CliAction::Unmap, 3),
        Case("Help", {"-o", "r.txt", "--help"}, CliAction::Help),
        Case("HelpBeforeAnError", {"-h", "--bogus"}, CliAction::Help),
        Case("Version", {"-V"}, CliAction::Version),
        Refuses("NoReport", {"-p", "3"}, "report file is missing (-o FILE)"),
        // No port of its own choosing: the seven requests could reach any device.
        Refuses("NoPortNamed", {"-o", "r.txt"},
                "no port named: give -p N for COM N, or -d DEVICE for a device by its name"),
        Refuses("NoPortNamedSaysWhereThePortsAreListed", {"-o", "r.txt", "-q"},
                "'quorvane-cli --list-ports' shows the ports"),
        Refuses("DeviceWithoutAName", {"-o", "r.txt", "-d", ""}, "the device needs a name"),
        Refuses("AddressWithoutAPort", {"-o", "r.txt", "-d", "rfc2217://h"},
                "the device rfc2217://h is no address: the address has no :PORT"),
        Refuses("AddressOfAnUnknownScheme", {"-o", "r.txt", "-d", "telnet://h:1"},
                "'telnet' is no scheme of a device server's address"),
        Refuses("AddressWithOneSlash", {"-o", "r.txt", "-d", "rfc2217:/h:1"},
                "one slash after 'rfc2217:': did you mean rfc2217://h:1?"),
        Refuses("AddressWithOptions", {"-o", "r.txt", "-d", "tcp://h:1?timeout=3"},
                "takes no options ('?timeout=3'): it is tcp://HOST:PORT alone; did you mean "
                "tcp://h:1?"),
        Refuses("AListeningPortToCaptureFrom", {"-o", "r.txt", "-d", "listen://:7000"},
                "a listening port is a site of a collection"),
        Refuses("PortOutOfRange", {"-p", "256", "-o", "r"}, "invalid port number '256' (0..255)"),
        Refuses("PortWithSign", {"-p", "+3", "-o", "r"}, "invalid port number '+3'"),
        Refuses("PortEmpty", {"--port=", "-o", "r"}, "invalid port number ''"),
        Refuses("MissingValue", {"-o", "r.txt", "-p"}, "option '-p' needs a value"),
        Refuses("MissingLongValue", {"-o", "r.txt", "--device"}, "option '--device' needs a value"),
        Refuses("JsonWithoutRecord", {"-o", "r.txt", "--json"}, "option '--json' needs a value"),
        Refuses("JsonEmptyRecord", {"-o", "r.txt", "--json="}, "needs a file name"),
        Refuses("UnknownLong", {"--bogus"}, "unknown option '--bogus'"),
        Refuses("UnknownShort", {"-x"}, "unknown option '-x'"),
        Refuses("FlagWithAValue", {"-o", "r.txt", "--quiet=yes"}, "takes no value"),
        Refuses("JsonValueWhenReading", {"--read", "r.txt", "--json=x"}, "takes no value"),
        Refuses("JsonAndCsv", {"--read", "r.txt", "--json", "--csv"}, "choose one"),
        Refuses("JsonAndJsonLines", {"--read", "r.txt", "--json", "--jsonl"}, "choose one"),
        Refuses("AmbiguousAbbreviation", {"--read", "r.txt", "--js"},
                "option '--js' is ambiguous; possibilities: '--json' '--jsonl'"),
        Refuses("ReadWithOutput", {"--read", "r.txt", "-o", "x"}, "--read takes no -o"),
        Refuses("ReadWithAPort", {"--read", "r.txt", "-p", "3"}, "--read takes no -p"),
        Refuses("ReadWithADevice", {"--read", "r.txt", "--dev=/dev/ttyS0"},
                "--read takes no --dev"),
        Refuses("ReadQuietly", {"-q", "--read", "r.txt"}, "--read takes no -q"),
        Refuses("ReadAFileNamedLikeAnOption", {"--read", "a.txt", "-dash.txt", "--csv"},
                "--read takes no -d: it reads, it captures nothing (a file named '-dash.txt'? "
                "name it ./-dash.txt or after --)"),
        Refuses("ReadWithoutPath", {"--read="}, "report to read is missing"),
        Refuses("CsvWithoutRead", {"-o", "r.txt", "--csv"}, "go with --read"),
        Refuses("JsonLinesWithoutRead", {"-o", "r.txt", "--jsonl"}, "go with --read"),
        Refuses("StrayArgument", {"-o", "r.txt", "extra"}, "unexpected argument 'extra'"),
        // An option where a value belongs leaves the option before it without one.
        Refuses("TraceWithAnOptionForItsFile", {"-p", "3", "--trace", "-o", "r.txt"},
                "option '--trace' needs a value: '-o' is an option (a file named '-o'? name it "
                "./-o)"),
        Refuses("DeviceWithAnOptionForItsName", {"-d", "-o", "r.txt"},
                "option '-d' needs a value: '-o' is an option"),
        Refuses("OutputWithALongOptionForItsFile", {"-p", "3", "-o", "--trace=t.txt"},
                "option '-o' needs a value: '--trace=t.txt' is an option"),
        Refuses("ReadWithAnOptionForItsReport", {"--read", "--json"},
                "option '--read' needs a value: '--json' is an option"),
        Refuses("MapWithoutDevice", {"--map", "3"}, "which device?"),
        Refuses("MapListeningPort", {"--map", "3", "listen://:7100"},
                "a listening port is a site of a collection, not a port to open"),
        Refuses("CapturesWithoutView", {"--read", "r.txt", "--captures", "2"}, "goes with --html"),
        Refuses("CapturesOutOfRange", {"--read", "r.txt", "--html", "v", "--captures", "0"},
                "(1..1000)"),
        Refuses("ViewWithoutName", {"-p1", "-o", "r.txt", "--html="}, "needs a file name"),
        Refuses("MapBadNumber", {"--map", "x", "/dev/ttyS0"}, "invalid port number 'x'"),
        Refuses("MapAnAddressWithOneSlash", {"--map", "3", "rfc2217:/h:1"},
                "--map N DEVICE: rfc2217:/h:1 is no address: one slash after 'rfc2217:': "
                "did you mean rfc2217://h:1?"),
        // The ports' commands look at their own option only.
        Lists("ListPortsTakesTheOthersWithoutAWord", {"--list-ports", "-o", "r.txt", "--csv"},
              false),
        Maps("UnmapTakesTheOthersWithoutAWord", {"--unmap", "3", "--into", "r", "-q"},
             CliAction::Unmap, 3),
        Refuses("UnmapWithAStrayArgument", {"--unmap", "3", "x"}, "unexpected argument 'x'"),
        // An option of the collection elsewhere, named as written; --jobs also goes with --read.
        Refuses("IntoWhenCapturing", {"-o", "r.txt", "--in", "x"},
                "--in goes with --collect SITES"),
        Refuses("JobsWhenCapturing", {"-o", "r.txt", "--jobs=2"}, "--jobs goes with --collect"),
        Refuses("RetriesWhenReading", {"--read", "r.txt", "--retries", "2"},
                "--retries goes with --collect SITES"),
        Refuses("ShardWhenReading", {"--read", "r.txt", "--shard=1/2"},
                "--shard goes with --collect SITES"),
        // Of two options of the collection the one first in --help is named; the collection's
        // before --csv's and --jsonl's.
        Refuses("TwoOptionsOfTheCollection", {"-o", "r.txt", "--shard", "1/2", "--into", "x"},
                "--into goes with --collect SITES"),
        Refuses("CsvAndAnOptionOfTheCollection", {"-o", "r.txt", "--csv", "--retries", "1"},
                "--retries goes with --collect SITES"),
        // --read names the first option of a capture as written, once its form is one.
        Refuses("ReadQuietlyIntoAFile", {"--read", "r.txt", "-q", "-o", "x"}, "--read takes no -q"),
        Refuses("ReadInTwoFormsAndWithAPort", {"--read", "r.txt", "--json", "--csv", "-p", "3"},
                "--json, --jsonl and --csv: choose one"),
        Refuses("ReadWithALongPortNotAFile", {"--read", "r.txt", "--port=3"},
                "--read takes no --port: it reads, it captures nothing"),
        Refuses("ReadWithATrace", {"--read", "r.txt", "--trace", "t.txt"},
                "--read takes no --trace: it reads, it captures nothing"),
        Refuses("ATraceWithoutAFile", {"-o", "r.txt", "--trace="},
                "the wire trace needs a file name (--trace FILE)"),
        Refuses("CollectWithATrace", {"--collect", "s.csv", "--into", "r", "--trace", "t"},
                "--collect takes no --trace: it traces each site's wire into a folder "
                "(--trace-into FOLDER)"),
        Refuses("ATraceFolderWhenCapturing", {"-p", "1", "-o", "r.txt", "--trace-into", "t"},
                "--trace-into goes with --collect SITES"),
        Refuses("CollectWithATraceFolderWithoutAName",
                {"--collect", "s.csv", "--into", "r", "--trace-into="},
                "the wire traces need a folder (--trace-into FOLDER)"),
        // --collect: the sites file and the folder first, then what the sites file gives.
        Refuses("CollectAndRead", {"--collect", "s.csv", "--into", "r", "--read", "x.txt", "y.txt"},
                "--collect and --read: choose one"),
        Refuses("CollectWithoutSites", {"--collect=", "--into", "r"},
                "the sites file is missing (--collect SITES)"),
        Refuses("CollectWithAPortButNoFolder", {"--collect", "s.csv", "-p", "3"},
                "the folder of the reports is missing (--into FOLDER)"),
        Refuses("CollectWithAPort", {"--collect", "s.csv", "--into", "r", "-p", "3"},
                "--collect takes no -p: each site's port and report come from the sites file"),
        Refuses("CollectWithABadPort", {"--collect", "s.csv", "--into", "r", "-p", "x"},
                "invalid port number 'x'"),
        Refuses("CollectWithCaptures", {"--collect", "s.csv", "--into", "r", "--capt", "2"},
                "--collect takes no --capt: each site's"),
        Refuses("CollectAsCsv", {"--csv", "--collect", "s.csv", "--into", "r", "-o", "x"},
                "--collect takes no --csv"),
        Refuses("CollectionDocumentWithoutAName", {"--collect", "s.csv", "--into", "r", "--json="},
                "the collection's document needs a file name (--json FILE)"),
        Refuses("CollectionJsonLinesAtTheEnd", {"--collect", "s.csv", "--into", "r", "--jsonl"},
                "option '--jsonl' needs a value"),
        Refuses("CollectionJsonLinesWithoutAName",
                {"--collect", "s.csv", "--into", "r", "--jsonl="},
                "the collection's JSON Lines need a file name (--jsonl FILE)"),
        Refuses("OverviewWithoutAFolder", {"--collect", "s.csv", "--into", "r", "--html="},
                "the overview needs a folder (--html VIEW)"),
        Refuses("ReadersOutOfRange", {"--read", "r.txt", "--jobs", "0"},
                "invalid number of readers '0' (1..4096)"),
        Refuses("JsonLinesValueWhenCapturing", {"-o", "r.txt", "--jsonl=x"},
                "option '--jsonl' takes no value here"),
        Refuses("MetricsWhenCapturing", {"-o", "r.txt", "--metrics", "m.prom"},
                "--metrics goes with --collect SITES or --read FOLDER"),
        Refuses("MetricsAbbreviatedWhenCapturing", {"-o", "r.txt", "--me=m.prom"},
                "--me goes with --collect SITES or --read FOLDER"),
        Refuses("MetricsWithoutAName", {"--collect", "s.csv", "--into", "r", "--metrics="},
                "the metrics need a file name (--metrics FILE)"),
        Refuses("ReadMetricsWithoutAName", {"--read", "r/", "--metrics="},
                "the metrics need a file name (--metrics FILE)"),
        Refuses("MetricsAtTheEnd", {"--read", "r/", "--metrics"},
                "option '--metrics' needs a value"),
        // Labels on every series of the metrics: a name of the format's, none of the program's,
        // once, with a value.
        Refuses("MetricsLabelWithoutMetrics", {"--read", "r/", "--metrics-label", "shard=1"},
                "--metrics-label goes with --metrics FILE"),
        Refuses("MetricsLabelWhenCapturing", {"-o", "r.txt", "--metrics-label", "shard=1"},
                "--metrics-label goes with --collect SITES or --read FOLDER"),
        Refuses("MetricsLabelWithoutAnEqualsSign",
                {"--read", "r/", "--metrics", "m", "--metrics-label", "shard"},
                "invalid metrics label shard (NAME=VALUE"),
        Refuses("MetricsLabelNotAName",
                {"--read", "r/", "--metrics", "m", "--metrics-label", "sh-ard=1"},
                "invalid metrics label sh-ard=1 ("),
        Refuses("MetricsLabelOfTheFormat",
                {"--read", "r/", "--metrics", "m", "--metrics-label", "__name__=x"},
                "invalid metrics label __name__=x ("),
        Refuses("MetricsLabelOfTheProgram",
                {"--collect", "s.csv", "--into", "r", "--metrics", "m", "--metrics-l", "site=x"},
                "the metrics label 'site' is one of the program's own (site, folder, outcome, "
                "code, file, version)"),
        Refuses("MetricsLabelTwice",
                {"--collect", "s.csv", "--into", "r", "--metrics", "m", "--metrics-label", "a=1",
                 "--metrics-label=a=2"},
                "the metrics label 'a' is given twice"),
        Refuses("MetricsLabelWithoutAValue",
                {"--read", "r/", "--metrics", "m", "--metrics-label", "shard="},
                "the metrics label 'shard' needs a value (shard=VALUE)"),
        Refuses("MapOrMetrics", {"--m", "3"},
                "option '--m' is ambiguous; possibilities: '--map' "
                "'--metrics'")),
    [](const testing::TestParamInfo<OptionsCase>& row) { return row.param.Name; });

// Durations, counts and shards past what their numbers hold are refused, never wrapped
// (307445734561826 minutes is 2^64 ms and 8.4 s).
TEST(CliOptions, NumbersThatCannotBeHeldAreRefused) {
  // Expected milliseconds, or nullopt for a refusal. The range ends at 24 hours, 86,400,000 ms,
  // which "23h60m", "1440m" and "86400" all reach exactly; "86401" is one second past it. A part
  // may exceed its usual span, since 60m after 23h is accepted. Zero is refused, but leading zeros
  // are not, so the number of digits cannot serve as the limit. "5124095576031h" would wrap in 64
  // bits to 2,048,384 ms, about 34 minutes, and so pass for a sound duration.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> durations = {
      {"307445734561826m", std::nullopt},
      {"999999999999999h", std::nullopt},
      {"9999999999999999", std::nullopt},
      {"5124095576031h", std::nullopt},
      {"1h307445734561826m", std::nullopt},
      {"23h60m", 24u * 3'600'000},
      {"1440m", 24u * 3'600'000},
      {"86400", 24u * 3'600'000},
      {"86401", std::nullopt},
      {"24h1s", std::nullopt},
      {"0h0m1s", 1000u},
      {"0000000000000001", 1000u},
      {"0s", std::nullopt},
  };
  // Comparing the optionals covers both outcomes at once: an empty one equals only another empty
  // one, so a wrapped number cannot pass for a refusal.
  for (const auto& [text, ms] : durations) EXPECT_EQ(ParseDuration(text), ms) << text;

  // Accepted as it stands, so when a line below is refused the option added to it must be the
  // cause.
  const std::vector<std::string> collect = {"--collect", "s.csv", "--into", "r"};
  // The large values are chosen to wrap into the accepted range if they were cut down before the
  // check. 4294967297 is 2^32 + 1 and would become 1 job; 4294967296 would become 0 retries, which
  // is a legal count; "4294967296/4294967297" would become shard 0/1. 18446744073709551617 does
  // the same at 64 bits. The small ones, 4097, 101 and 100001, are refused although they fit
  // easily, so the upper limits are tested as well as the width.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--site-time-limit", "307445734561826m"}, "invalid time limit"},
      {{"--jobs", "4294967297"}, "invalid number of jobs"},
      {{"--jobs", "18446744073709551617"}, "invalid number of jobs"},
      {{"--jobs", "4097"}, "invalid number of jobs"},
      {{"--retries", "4294967296"}, "invalid number of retries"},
      {{"--retries", "101"}, "invalid number of retries"},
      {{"--shard", "0/4294967297"}, "invalid shard"},
      {{"--shard", "4294967296/4294967297"}, "invalid shard"},
      {{"--shard", "18446744073709551616/2"}, "invalid shard"},
      {{"--shard", "0/100001"}, "invalid shard"},
  };
  for (const auto& [extra, says] : refused) {
    // A fresh copy for each row, so that options from earlier rows do not pile up and cause the
    // refusal themselves.
    std::vector<std::string> arguments = collect;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const CliOptions options = ParseCliOptions(arguments);
    EXPECT_EQ(options.Action, CliAction::UsageError) << extra.back();
    // The action alone would also be satisfied by a refusal for some other reason; the words tie
    // it to the option under test.
    EXPECT_NE(options.Error.find(says), std::string::npos) << options.Error;
  }
  // The same trap for options outside a collection: 4294967299 is 2^32 + 3 and would wrap to port
  // 3, and 4294967297 would wrap to one capture or one reader. Each line is complete otherwise, so
  // the number is its only reason to be refused.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-p", "4294967299", "-o", "r"},
           {"--map", "4294967299", "/dev/ttyS0"},
           {"--read", "r.txt", "--html", "v", "--captures", "4294967297"},
           {"--read", "r.txt", "--jobs", "4294967297"},
       }) {
    EXPECT_EQ(ParseCliOptions(arguments).Action, CliAction::UsageError) << arguments[1];
  }
}

// --json and --jsonl take the collection's files, the last one counting; a word that
// begins with a dash is a value where one is due.
TEST(CliOptions, TheCollectionsFilesAndSettings) {
  // --json stands ahead of --coll here and must still take a.json as its value, so its meaning
  // cannot depend on --collect having been met already. c.json then replaces a.json. "-l.jsonl" is
  // taken as a file name although it begins with a dash. The long options are mostly shortened,
  // --site standing for --site-time-limit.
  const CliOptions options = ParseCliOptions(
      {"--json", "a.json", "--coll=s.csv", "-q", "--jsonl", "-l.jsonl", "--int", "r",
       "--json=c.json", "--jo", "3", "--ret", "2", "--site", "90", "--sh", "0/3", "--ht", "ov"});
  ASSERT_EQ(options.Action, CliAction::Collect) << options.Error;
  EXPECT_EQ(options.SitesPath, "s.csv");
  EXPECT_EQ(options.IntoFolder, "r");
  EXPECT_EQ(options.CollectionJson, "c.json");
  EXPECT_EQ(options.CollectionJsonLines, "-l.jsonl");
  EXPECT_TRUE(options.Quiet);
  EXPECT_EQ(options.Jobs, 3u);
  EXPECT_EQ(options.Retries, 2u);
  // A number without a unit is in seconds: "90" gives 90,000 ms.
  EXPECT_EQ(options.SiteTimeLimitMs, 90'000u);
  // Shards count from 0, so "0/3" is the first of three and the highest index is one below the
  // count.
  EXPECT_EQ(options.ShardIndex, 0u);
  EXPECT_EQ(options.ShardCount, 3u);
  EXPECT_EQ(options.ViewPath, "ov");
  // A collection takes neither a port nor a report of its own, so both fields must be as the
  // parser found them.
  EXPECT_EQ(options.Port, 1);
  EXPECT_TRUE(options.Output.empty());

  // The least a collection needs, which makes the checks below a record of the defaults.
  const CliOptions plain = ParseCliOptions({"--collect", "s.csv", "--into", "r"});
  ASSERT_EQ(plain.Action, CliAction::Collect) << plain.Error;
  // 0 stands for "not given" and cannot be confused with a request, because "--jobs 0" is refused.
  EXPECT_EQ(plain.Jobs, 0u);
  // Not the same as the lowest value: one retry is the default, and "--retries=0" is how to ask
  // for none.
  EXPECT_EQ(plain.Retries, 1u);
  EXPECT_EQ(plain.SiteTimeLimitMs, 10u * 60'000);
  EXPECT_EQ(plain.ShardCount, 1u);
  EXPECT_TRUE(plain.CollectionJson.empty());
  EXPECT_TRUE(plain.ViewPath.empty());

  // Beside --read, --jobs counts readers, and it lands in the same field that holds a collection's
  // jobs.
  const CliOptions readers = ParseCliOptions({"--read", "r/", "--html", "ov", "--jobs", "8"});
  ASSERT_EQ(readers.Action, CliAction::Read) << readers.Error;
  EXPECT_EQ(readers.Jobs, 8u);
}

// --metrics names the file of a collection and of a read alike; a read for the metrics alone
// prints no summary, and one for data too keeps its form.
TEST(CliOptions, TheMetricsOfACollectionAndOfAFolderRead) {
  // "--metr" is long enough to be told from --map, where "--m" would be refused as ambiguous. Its
  // value may begin with a dash, like the other file names.
  const CliOptions collect =
      ParseCliOptions({"--collect", "s.csv", "--into", "r", "--metr", "-m.prom", "--json", "c"});
  ASSERT_EQ(collect.Action, CliAction::Collect) << collect.Error;
  EXPECT_EQ(collect.MetricsPath, "-m.prom");
  EXPECT_EQ(collect.CollectionJson, "c");
  // No form of data is named, so the Summary that a plain read would print gives way to Nothing,
  // as it does with --html.
  const CliOptions read = ParseCliOptions({"--read", "r/", "--metrics=m.prom"});
  ASSERT_EQ(read.Action, CliAction::Read) << read.Error;
  EXPECT_EQ(read.MetricsPath, "m.prom");
  EXPECT_EQ(read.Format, ReadFormat::Nothing);
  // A form that is asked for outright wins over that change: the metrics are written and the JSON
  // Lines are still expected.
  const CliOptions data = ParseCliOptions({"--read", "r/", "--metrics", "m.prom", "--jsonl"});
  ASSERT_EQ(data.Action, CliAction::Read) << data.Error;
  EXPECT_EQ(data.Format, ReadFormat::JsonLines);
  EXPECT_TRUE(ParseCliOptions({"--read", "r/"}).MetricsPath.empty());
  EXPECT_TRUE(collect.MetricsLabels.empty());
}

// --metrics-label, any number of them, each NAME=VALUE as given (the value may hold "="); the
// abbreviations of --metrics stay its own.
TEST(CliOptions, LabelsOnEverySeriesOfTheMetrics) {
  // In "--metrics-label=dc=a=b" the first "=" ends the option, the second ends the label's name,
  // and the rest belongs to the value. Splitting at the last one would give the name "dc=a".
  // Spaces and quotes in the value come through unchanged.
  const CliOptions collect =
      ParseCliOptions({"--collect", "s.csv", "--into", "r", "--metrics", "m.prom",
                       "--metrics-label", "shard=2", "--metrics-label=dc=a=b \"c\""});
  ASSERT_EQ(collect.Action, CliAction::Collect) << collect.Error;
  // Must stop the test when it fails, since the lines below index the vector and would read past
  // its end.
  ASSERT_EQ(collect.MetricsLabels.size(), 2u);
  EXPECT_EQ(collect.MetricsLabels[0].Name, "shard");
  EXPECT_EQ(collect.MetricsLabels[0].Value, "2");
  EXPECT_EQ(collect.MetricsLabels[1].Name, "dc");
  EXPECT_EQ(collect.MetricsLabels[1].Value, "a=b \"c\"");
  // "--met" begins both --metrics and --metrics-label, yet it is expected to mean --metrics,
  // unlike "--js", which is refused because it begins both --json and --jsonl. Only a spelling
  // that goes beyond "--metrics", such as "--metrics-l", reaches the labels.
  const CliOptions read =
      ParseCliOptions({"--read", "r/", "--met", "m.prom", "--metrics-l", "shard=0"});
  ASSERT_EQ(read.Action, CliAction::Read) << read.Error;
  EXPECT_EQ(read.MetricsPath, "m.prom");
  ASSERT_EQ(read.MetricsLabels.size(), 1u);
  EXPECT_EQ(read.MetricsLabels[0].Value, "0");
}

TEST(CollectOptions, ValuesAndRefusals) {
  // Gives each setting a value that differs from its default, so a setting that is parsed but not
  // stored shows up. --retries=0 matters most here, as a test for "nonzero means given" would lose
  // it.
  const CliOptions options =
      ParseCliOptions({"--collect", "sites.csv", "--into", "reports", "--jobs", "8", "--retries=0",
                       "--site-time-limit", "1h30m", "--shard", "2/4", "--json", "c.json",
                       "--jsonl", "c.jsonl", "--html", "ov", "--call-window", "45m"});
  ASSERT_EQ(options.Action, CliAction::Collect) << options.Error;
  EXPECT_EQ(options.SitesPath, "sites.csv");
  EXPECT_EQ(options.IntoFolder, "reports");
  EXPECT_EQ(options.Jobs, 8u);
  EXPECT_EQ(options.Retries, 0u);
  // "1h30m" adds up its parts: 60 and 30 minutes, 5,400,000 ms.
  EXPECT_EQ(options.SiteTimeLimitMs, 90u * 60'000);
  // Counted from 0, "2/4" is the third of four shards; "4/4" is therefore refused below.
  EXPECT_EQ(options.ShardIndex, 2u);
  EXPECT_EQ(options.ShardCount, 4u);
  EXPECT_EQ(options.CollectionJson, "c.json");
  EXPECT_EQ(options.CollectionJsonLines, "c.jsonl");
  EXPECT_EQ(options.ViewPath, "ov");
  EXPECT_EQ(options.CallWindowMs, 45u * 60'000);
  // Half an hour, 1,800,000 ms, when --call-window is not given.
  EXPECT_EQ(ParseCliOptions({"--collect", "s.csv", "--into", "r"}).CallWindowMs, 30u * 60'000);
  // Lines that each break one rule: no folder, a device that the sites file should give, a shard
  // index equal to its count, a shard without a count, zero or over-long values, an unknown unit,
  // options of a collection without --collect, and two actions at once. "25h" shows that the call
  // window has the same 24-hour ceiling as other durations. Only the refusal is checked here; the
  // wording of several is pinned in the table.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--collect", "s.csv"},
           {"--collect", "s.csv", "--into", "r", "-d", "/dev/ttyUSB0"},
           {"--collect", "s.csv", "--into", "r", "--shard", "4/4"},
           {"--collect", "s.csv", "--into", "r", "--shard", "1"},
           {"--collect", "s.csv", "--into", "r", "--jobs", "0"},
           {"--collect", "s.csv", "--into", "r", "--site-time-limit", "0s"},
           {"--collect", "s.csv", "--into", "r", "--site-time-limit", "10x"},
           {"--collect", "s.csv", "--into", "r", "--call-window", "25h"},
           {"--collect", "s.csv", "--into", "r", "--call-window", "0s"},
           {"-o", "report.txt", "--call-window", "10m"},
           {"--into", "r", "-o", "report.txt"},
           {"--collect", "s.csv", "--into", "r", "--read", "x.txt"},
       }) {
    EXPECT_EQ(ParseCliOptions(wrong).Action, CliAction::UsageError) << wrong.back();
  }
  // A bare number means seconds only when it is the whole text. After a unit it is refused, so
  // "1h30" is not guessed to be 30 minutes or 30 seconds, while "2m30s" is 120 + 30 seconds.
  EXPECT_EQ(ParseDuration("90"), 90'000u);
  EXPECT_EQ(ParseDuration("2m30s"), 150'000u);
  EXPECT_FALSE(ParseDuration("1h30"));
  EXPECT_FALSE(ParseDuration("25h"));
}

}  // namespace
