// quorvane-cli: the capture for scripts and terminals.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mainform/messages.h"
#include "mainform/tform1.h"
#include "platform/comm.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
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
    "Usage: quorvane-cli [-p N] [-d DEVICE] -o FILE [-q]\n"
    "Captures a data logger's diagnostic report into FILE (each capture appends one block).\n"
    "\n"
    "  -p, --port N       COM port number 0..255 (default 1)\n"
    "  -d, --device NAME  open this device instead of COM N: a path on Linux,\n"
    "                     a name such as \\\\.\\COM12 on Windows\n"
    "  -o, --output FILE  the report file\n"
    "  -q, --quiet        print only errors\n"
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

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardStreamsOpen();
  enum { kListPorts = 1000 };
  const option options[] = {
      {"port", required_argument, nullptr, 'p'},        {"device", required_argument, nullptr, 'd'},
      {"output", required_argument, nullptr, 'o'},      {"quiet", no_argument, nullptr, 'q'},
      {"list-ports", no_argument, nullptr, kListPorts}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},           {nullptr, 0, nullptr, 0}};
  int port = 1;
  std::string device;
  std::string output;
  bool quiet = false;
  opterr = 0;
  for (;;) {
    const int choice = getopt_long(argc, argv, ":p:d:o:qhV", options, nullptr);
    if (choice == -1) break;
    switch (choice) {
      case 'p':
        if (!ParsePortNumber(optarg, port)) {
          return UsageError(std::string("invalid port number '") + optarg + "' (0..255)");
        }
        break;
      case 'd':
        device = optarg;
        break;
      case 'o':
        output = optarg;
        break;
      case 'q':
        quiet = true;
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
  if (output.empty()) return UsageError("the report file is missing (-o FILE)");

  CatchStopRequests();
  TheConsoleSettings().ReportPath = output;
  TheConsoleSettings().Quiet = quiet;
  Application->Initialize();
  Application->SetTitle(kApplicationTitle);
  Application->CreateForm(Form1);
  Form1->SetComPort(port);
  if (!device.empty()) Form1->SetDeviceName(device);
  Application->Run();
  const int status = ExitStatusOf(Form1->Outcome());
  if (Form1->Outcome() == CaptureOutcome::Stopped) {
    std::fputs("Cancelled.\n", stderr);
    std::fflush(stderr);
  }
  Application->DestroyForms();
  Form1 = nullptr;
  return status;
}
