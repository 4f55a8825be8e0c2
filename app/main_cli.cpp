// quorvane-cli: the capture for scripts and terminals.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mainform/messages.h"
#include "mainform/tform1.h"
#include "platform/comm.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/capture_record.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"
#include "ui/console/console_backend.h"

namespace {

enum ExitStatus {
  kExitComplete = 0,
  kExitUsageError = 1,
  kExitReportError = 2,
  kExitPortError = 3,
  kExitLoggerError = 4,
};

constexpr const char* kUsage =
    "Usage: quorvane-cli [-p N] [-d DEVICE] -o FILE [-q] [--json RECORD]\n"
    "       quorvane-cli --read REPORT [--json | --csv]\n"
    "Captures a data logger's diagnostic report into FILE (each capture appends one block),\n"
    "or reads a report file back as data.\n"
    "\n"
    "  -p, --port N       COM port number 0..255 (default 1)\n"
    "  -d, --device NAME  open this device instead of COM N: a path on Linux,\n"
    "                     a name such as \\\\.\\COM12 on Windows\n"
    "  -o, --output FILE  the report file\n"
    "  -q, --quiet        print only errors\n"
    "      --json RECORD  also write a JSON record of the capture to RECORD\n"
    "      --read REPORT  read a report file: a summary, or with --json every block as\n"
    "                     JSON, or with --csv one row per audit entry\n"
    "      --list-ports   list the serial ports found and exit\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Exit status: 0 capture complete; 1 command-line error; 2 the report file cannot be\n"
    "opened or written; 3 the port cannot be opened; 4 the logger did not answer in full\n"
    "or the connection was lost.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quorvane-cli: %s\nTry 'quorvane-cli --help'.\n", message.c_str());
  return kExitUsageError;
}

// Digits only: no sign, no blanks.
bool ParsePortNumber(const char* text, int& port) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 3) return false;
  if (std::strspn(text, "0123456789") != std::strlen(text)) return false;
  const int value = std::atoi(text);
  if (value > 255) return false;
  port = value;
  return true;
}

// The option as the user wrote it: "-x" for a short one, the word for a long one.
std::string OptionText(char** argv) {
  const std::string word = argv[optind - 1];
  if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

int ListPorts() {
  const auto ports = ListSerialPorts();
  if (ports.empty()) std::printf("No serial ports found.\n");
  for (const SerialPortInfo& port : ports) {
    std::printf("%-8s %s%s%s\n", port.Name.c_str(), port.Device.c_str(),
                port.Details.empty() ? "" : "  ", port.Details.c_str());
  }
  return kExitComplete;
}

int ExitStatusOf(CaptureOutcome outcome) {
  switch (outcome) {
    case CaptureOutcome::Complete:
      return kExitComplete;
    case CaptureOutcome::ReportNotOpened:
    case CaptureOutcome::ReportNotWritten:
      return kExitReportError;
    case CaptureOutcome::PortNotOpened:
      return kExitPortError;
    case CaptureOutcome::Stopped:
      return 128 + StopSignal();
    case CaptureOutcome::NotRun:
    case CaptureOutcome::Cancelled:
    case CaptureOutcome::LoggerNotAnswering:
    case CaptureOutcome::ConnectionLost:
      return kExitLoggerError;
  }
  return kExitLoggerError;
}

struct CliOptions {
  int Port = 1;
  std::string Device;
  std::string Output;
  std::string JsonPath;  // capture: the record's file; read: "-" for JSON on stdout
  std::string ReadPath;
  bool Csv = false;
  bool Json = false;
  bool Quiet = false;
};

// --read changes what --json means: the output's form, not a file beside the report.
bool InReadMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == "--read" || word.rfind("--read=", 0) == 0) return true;
  }
  return false;
}

// Reads the report file and prints it as JSON, CSV or a summary.
int ReadReportFile(const CliOptions& options) {
  std::ifstream in(options.ReadPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quorvane-cli: cannot read %s: %s\n", options.ReadPath.c_str(),
                 std::strerror(errno));
    return kExitReportError;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const ReportContents contents = ReadReport(bytes);
  if (options.Json) {
    std::printf("%s\n", ReportJson(contents, options.ReadPath).dump(2).c_str());
  } else if (options.Csv) {
    const std::string csv = ReportCsv(contents);
    std::fwrite(csv.data(), 1, csv.size(), stdout);
  } else {
    std::printf("%s: %zu lines, %zu blocks, %zu lines placed nowhere\n", options.ReadPath.c_str(),
                contents.LineCount, contents.Blocks.size(), contents.UnplacedCount());
    for (const ReportBlock& block : contents.Blocks) {
      std::printf("  line %-6zu %s  %4zu reply lines  %s\n", block.Header.Number,
                  block.Header.Text.c_str() + 23, block.Lines.size(),
                  block.HasAuditSection
                      ? (std::to_string(block.Audit.size()) + " audit entries").c_str()
                      : "no audit section (cut short)");
    }
  }
  if (options.Csv && contents.UnplacedCount() > 0) {
    std::fprintf(stderr,
                 "quorvane-cli: %zu lines of %s fit no block or audit entry; --json keeps them\n",
                 contents.UnplacedCount(), options.ReadPath.c_str());
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitComplete : kExitReportError;
}

int RunCapture(const CliOptions& options) {
  CatchStopRequests();
  TheConsoleSettings().ReportPath = options.Output;
  TheConsoleSettings().Quiet = options.Quiet;
  CaptureRecord record(options.Device.empty() ? "COM" + std::to_string(options.Port)
                                              : options.Device);
  Application->Initialize();
  Application->SetTitle(kApplicationTitle);
  Application->CreateForm(Form1);
  Form1->SetComPort(options.Port);
  if (!options.Device.empty()) Form1->SetDeviceName(options.Device);
  if (!options.JsonPath.empty()) Form1->SetObserver(&record);
  Application->Run();
  int status = ExitStatusOf(Form1->Outcome());
  if (Form1->Outcome() == CaptureOutcome::Stopped) {
    std::fputs("Cancelled.\n", stderr);
    std::fflush(stderr);
  }
  Application->DestroyForms();
  Form1 = nullptr;
  std::string reason;
  if (!options.JsonPath.empty() && !record.WriteTo(options.JsonPath, reason)) {
    std::fprintf(stderr, "quorvane-cli: could not write the capture record\n\n%s\n",
                 reason.c_str());
    if (status == kExitComplete) status = kExitReportError;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardStreamsOpen();
  enum { kListPorts = 1000, kJson, kRead, kCsv };
  const bool readMode = InReadMode(argc, argv);
  const option options[] = {{"port", required_argument, nullptr, 'p'},
                            {"device", required_argument, nullptr, 'd'},
                            {"output", required_argument, nullptr, 'o'},
                            {"quiet", no_argument, nullptr, 'q'},
                            {"json", readMode ? no_argument : required_argument, nullptr, kJson},
                            {"read", required_argument, nullptr, kRead},
                            {"csv", no_argument, nullptr, kCsv},
                            {"list-ports", no_argument, nullptr, kListPorts},
                            {"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, 'V'},
                            {nullptr, 0, nullptr, 0}};
  CliOptions cli;
  opterr = 0;
  for (;;) {
    const int choice = getopt_long(argc, argv, ":p:d:o:qhV", options, nullptr);
    if (choice == -1) break;
    switch (choice) {
      case 'p':
        if (!ParsePortNumber(optarg, cli.Port)) {
          return UsageError(std::string("invalid port number '") + optarg + "' (0..255)");
        }
        break;
      case 'd':
        cli.Device = optarg;
        break;
      case 'o':
        cli.Output = optarg;
        break;
      case 'q':
        cli.Quiet = true;
        break;
      case kJson:
        cli.Json = true;
        if (optarg != nullptr) cli.JsonPath = optarg;
        break;
      case kRead:
        cli.ReadPath = optarg;
        break;
      case kCsv:
        cli.Csv = true;
        break;
      case kListPorts:
        return ListPorts();
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitComplete;
      case 'V':
        std::printf("quorvane-cli 1.01 (%s)\n", kApplicationTitle);
        return kExitComplete;
      case ':':
        return UsageError("option '" + OptionText(argv) + "' needs a value");
      default:
        return UsageError("unknown option '" + OptionText(argv) + "'");
    }
  }
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (readMode) {
    if (cli.Json && cli.Csv) return UsageError("--json and --csv: choose one");
    if (!cli.Output.empty()) return UsageError("--read takes no -o: it reads, it captures nothing");
    return ReadReportFile(cli);
  }
  if (cli.Csv) return UsageError("--csv goes with --read REPORT");
  if (cli.Output.empty()) return UsageError("the report file is missing (-o FILE)");
  if (!cli.JsonPath.empty() && cli.JsonPath == cli.Output) {
    return UsageError("the JSON record needs a file of its own, not the report");
  }
  return RunCapture(cli);
}
