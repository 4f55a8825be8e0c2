// quorvane-cli: the capture for scripts and terminals.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mainform/messages.h"
#include "mainform/tform1.h"
#include "platform/comm.h"
#include "platform/command_line.h"
#include "platform/serial_ports.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/byte_text.h"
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
    "      --list-ports   list the serial ports found, with what the system knows about\n"
    "                     them (--json: as JSON), and exit\n"
    "      --map N DEVICE give DEVICE the number COM N (Linux: a link in the ports folder)\n"
    "      --unmap N      remove that link\n"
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

nlohmann::ordered_json PortJson(const SerialPortInfo& port) {
  auto text = [](const std::string& value) {
    return value.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
  };
  return {{"name", text(port.Name)},
          {"device", port.Device},
          {"kind", port.Kind},
          {"description", text(port.Description)},
          {"vendorId", text(port.VendorId)},
          {"productId", text(port.ProductId)},
          {"manufacturer", text(port.Manufacturer)},
          {"product", text(port.Product)},
          {"serialNumber", text(port.SerialNumber)},
          {"location", text(port.Location)},
          {"stableName", text(port.StableName)},
          {"driver", text(port.Driver)},
          {"uartType", text(port.UartType)},
          {"hardwareId", text(port.HardwareId)},
          {"mappedBy", text(port.MappedBy)}};
}

// One port a line: a table with a heading on a terminal, tab-separated fields otherwise.
int ListPorts(bool asJson) {
  const auto ports = ListSerialPorts();
  if (asJson) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SerialPortInfo& port : ports) list.push_back(PortJson(port));
    std::printf("%s\n", list.dump(2).c_str());
    return kExitComplete;
  }
  const bool table = IsTerminal(stdout);
  if (ports.empty()) {
    std::printf("No serial ports found.\n");
    return kExitComplete;
  }
  std::size_t nameWidth = 4;
  std::size_t deviceWidth = 6;
  for (const SerialPortInfo& port : ports) {
    nameWidth = std::max(nameWidth, port.Name.size());
    deviceWidth = std::max(deviceWidth, port.Device.size());
  }
  if (table) {
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(nameWidth), "PORT",
                static_cast<int>(deviceWidth), "DEVICE", "DESCRIPTION");
  }
  for (const SerialPortInfo& port : ports) {
    const std::string name = port.Name.empty() ? "-" : port.Name;
    if (table) {
      std::printf("%-*s  %-*s  %s\n", static_cast<int>(nameWidth), name.c_str(),
                  static_cast<int>(deviceWidth), port.Device.c_str(), DescribePort(port).c_str());
    } else {
      std::printf("%s\t%s\t%s\n", name.c_str(), port.Device.c_str(), DescribePort(port).c_str());
    }
  }
  return kExitComplete;
}

int MapOrUnmap(const std::string& number, const std::string* device) {
  int port = 0;
  if (!ParsePortNumber(number.c_str(), port)) {
    return UsageError("invalid port number '" + number + "' (0..255)");
  }
  std::string message;
  const bool done =
      device != nullptr ? MapComPort(port, *device, message) : UnmapComPort(port, message);
  std::fprintf(done ? stdout : stderr, "%s%s\n", done ? "" : "quorvane-cli: ", message.c_str());
  return done ? kExitComplete : kExitPortError;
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
  bool ListPorts = false;
  std::string Map;    // --map N DEVICE: the N
  std::string Unmap;  // --unmap N
};

// With --read and --list-ports, --json names the output's form, not a file beside the report.
bool JsonIsAForm(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == "--read" || word.rfind("--read=", 0) == 0 || word == "--list-ports") return true;
  }
  return false;
}

// Reads the report file and prints it as JSON, CSV or a summary.
int ReadReportFile(const CliOptions& options) {
  std::ifstream in(PathFromUtf8(options.ReadPath), std::ios::binary);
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

int main(int argc, char** systemArgv) {
  EnsureStandardStreamsOpen();
  UseUtf8ForConsoleOutput();
  // UTF-8 from here on, whatever the system's code page.
  std::vector<std::string> arguments = ArgumentsInUtf8(argc, systemArgv);
  std::vector<char*> argvInUtf8;
  for (std::string& argument : arguments) argvInUtf8.push_back(argument.data());
  argvInUtf8.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  char** argv = argvInUtf8.data();
  enum { kListPorts = 1000, kJson, kRead, kCsv, kMap, kUnmap };
  const bool jsonIsAForm = JsonIsAForm(argc, argv);
  const option options[] = {{"port", required_argument, nullptr, 'p'},
                            {"device", required_argument, nullptr, 'd'},
                            {"output", required_argument, nullptr, 'o'},
                            {"quiet", no_argument, nullptr, 'q'},
                            {"json", jsonIsAForm ? no_argument : required_argument, nullptr, kJson},
                            {"read", required_argument, nullptr, kRead},
                            {"csv", no_argument, nullptr, kCsv},
                            {"list-ports", no_argument, nullptr, kListPorts},
                            {"map", required_argument, nullptr, kMap},
                            {"unmap", required_argument, nullptr, kUnmap},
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
        cli.ListPorts = true;
        break;
      case kMap:
        cli.Map = optarg;
        break;
      case kUnmap:
        cli.Unmap = optarg;
        break;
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
  if (cli.ListPorts) return ListPorts(cli.Json);
  if (!cli.Map.empty()) {
    if (optind + 1 != argc) return UsageError("--map N DEVICE: which device?");
    const std::string device = argv[optind];
    return MapOrUnmap(cli.Map, &device);
  }
  if (!cli.Unmap.empty()) return MapOrUnmap(cli.Unmap, nullptr);
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (!cli.ReadPath.empty()) {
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
