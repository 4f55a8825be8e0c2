// quorvane-cli: the capture for scripts and terminals.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/console_progress.h"
#include "capture/capture_engine.h"
#include "capture/messages.h"
#include "platform/command_line.h"
#include "platform/file_places.h"
#include "platform/quoted_name.h"
#include "platform/report_input.h"
#include "platform/serial_ports.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/byte_text.h"
#include "report_data/capture_record.h"
#include "report_data/json_text.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/text_output.h"

namespace {

enum ExitStatus {
  kExitComplete = 0,
  kExitUsageError = 1,
  kExitReportError = 2,
  kExitPortError = 3,
  kExitLoggerError = 4,
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quorvane-cli: %s\nTry 'quorvane-cli --help'.\n", message.c_str());
  return kExitUsageError;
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
  for (const std::string& problem : PortsFolderProblems()) {
    std::fprintf(stderr, "quorvane-cli: %s\n", problem.c_str());
  }
  if (asJson) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SerialPortInfo& port : ports) list.push_back(PortJson(port));
    std::printf("%s\n", EscapeC1Controls(list.dump(2)).c_str());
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
                  static_cast<int>(deviceWidth), QuotedName(port.Device).c_str(),
                  DescribePort(port).c_str());
    } else {
      std::printf("%s\t%s\t%s\n", name.c_str(), QuotedName(port.Device).c_str(),
                  DescribePort(port).c_str());
    }
  }
  return kExitComplete;
}

int MapOrUnmap(const CliOptions& options) {
  std::string message;
  const bool done = options.Action == CliAction::Map
                        ? MapComPort(options.ComNumber, options.MapDevice, message)
                        : UnmapComPort(options.ComNumber, message);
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

// The exit status of --read when the reader of its output has gone (| head): as a shell reports
// a program that a closed pipe ended.
constexpr int kExitOutputClosed = 141;

std::unique_ptr<ReportEvents> WriterFor(const CliOptions& options, TextOutput& out) {
  switch (options.Format) {
    case ReadFormat::Json:
      return MakeJsonWriter(out, options.ReadPath);
    case ReadFormat::JsonLines:
      return MakeJsonLinesWriter(out);
    case ReadFormat::Csv:
      return MakeCsvWriter(out);
    case ReadFormat::Nothing:
      return nullptr;
    case ReadFormat::Summary:
      break;
  }
  return MakeSummaryWriter(out, QuotedName(options.ReadPath));
}

// A file the program writes beside the report (the record, the view) is checked before any
// work is done for it: a capture of half a minute must not end in a file that cannot be
// written, nor that file replace the report or another of them.
int CheckOwnFile(const std::string& path, const char* what,
                 std::initializer_list<const std::string*> others) {
  if (path.empty()) return kExitComplete;
  for (const std::string* other : others) {
    if (!other->empty() && *other != "-" && SameFile(path, *other)) {
      return UsageError(std::string("the ") + what + " needs a file of its own, not " +
                        QuotedName(*other));
    }
  }
  std::string reason;
  if (!CanWriteFileAt(path, reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot write the %s %s: %s\n", what,
                 QuotedName(path).c_str(), reason.c_str());
    return kExitReportError;
  }
  return kExitComplete;
}

// Reads the report a piece at a time and writes it out as it goes: as JSON, JSON Lines, CSV
// or a summary. Memory stays the same whatever the size of the file.
int ReadReportFile(const CliOptions& options) {
  const std::string name = QuotedName(options.ReadPath);
  ReportInput input;
  std::string reason;
  if (!input.Open(options.ReadPath, reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot read %s: %s\n", name.c_str(), reason.c_str());
    return kExitReportError;
  }
  if (const int status = CheckOwnFile(options.ViewPath, "view", {&options.ReadPath});
      status != kExitComplete) {
    return status;
  }
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  const std::unique_ptr<ReportEvents> writer = WriterFor(options, out);
  std::unique_ptr<ReportView> view;
  if (!options.ViewPath.empty()) {
    view = std::make_unique<ReportView>(ViewSettings{options.ReadPath, options.DetailedCaptures});
  }
  BothEvents events(writer.get(), view.get());
  ReportReader reader(events);
  const FeedEnd fed = FeedFromInput(input, reader, reason, [&] {
    // What was found so far goes out now: a pipe's reader sees it as the report streams in.
    out.Flush();
    // Nobody to read the rest: stop now, not at the end of a long file.
    return !out.Failed() && !StandardOutputAbandoned();
  });
  if (fed == FeedEnd::ReadFailed) {
    out.Flush();
    std::fprintf(stderr, "quorvane-cli: cannot read %s: %s\n", name.c_str(), reason.c_str());
    return kExitReportError;
  }
  if (fed == FeedEnd::Stopped && (!out.Failed() || out.ReaderGone())) return kExitOutputClosed;
  reader.Finish();
  if (!out.Flush()) {
    if (out.ReaderGone()) return kExitOutputClosed;
    std::fprintf(stderr, "quorvane-cli: cannot write the output: %s\n",
                 std::strerror(out.ErrorNumber()));
    return kExitReportError;
  }
  if (view) {
    FileOutput page;
    if (!page.Open(options.ViewPath, reason) || (view->Write(page), !page.Commit(reason))) {
      std::fprintf(stderr, "quorvane-cli: cannot write the view: %s\n", reason.c_str());
      return kExitReportError;
    }
  }
  const ReportTotals& totals = reader.Totals();
  const bool dropsLines =
      options.Format == ReadFormat::Csv || options.Format == ReadFormat::JsonLines;
  if (dropsLines && totals.UnplacedCount > 0) {
    std::fprintf(stderr,
                 "quorvane-cli: %zu lines of %s fit no block or audit entry; --json keeps them\n",
                 totals.UnplacedCount, name.c_str());
  }
  return kExitComplete;
}

// What a capture needs: the port, the memory image and the count the engine works on.
struct CaptureState {
  COMMPORT Port;
  MemoryImageBytes Memory = {};
  int BytesRead = 0;
};

void ShowResult(ConsoleProgress& progress, const CaptureResult& result) {
  switch (result.Outcome) {
    case CaptureOutcome::Complete:
      progress.Message(kDoneMessage, false);
      break;
    case CaptureOutcome::Stopped:
      progress.Message("Cancelled.", true);
      break;
    default:
      progress.Message(result.Text(), true);
      break;
  }
}

int RunCapture(const CliOptions& options) {
  if (const int status = CheckOwnFile(options.RecordPath, "capture record", {&options.Output});
      status != kExitComplete) {
    return status;
  }
  if (const int status =
          CheckOwnFile(options.ViewPath, "view", {&options.Output, &options.RecordPath});
      status != kExitComplete) {
    return status;
  }
  CatchStopRequests();
  ConsoleProgress progress(options.Quiet);
  CaptureState state;
  CaptureEngine engine(state.Port, state.Memory, state.BytesRead, progress);
  CaptureRecord record(options.Device.empty() ? "COM" + std::to_string(options.Port)
                                              : options.Device);
  if (!options.RecordPath.empty()) engine.SetObserver(&record);
  const CaptureResult result = engine.Capture({options.Port, options.Device}, options.Output);
  state.Port.Close();
  int status = ExitStatusOf(result.Outcome);
  std::string reason;
  const bool recorded = options.RecordPath.empty() || record.WriteTo(options.RecordPath, reason);
  std::string viewReason;
  // The view of the report as it is now, the new capture first: also after a failed capture.
  const bool viewed =
      options.ViewPath.empty() ||
      WriteViewOfReport(options.Output, options.ViewPath,
                        ViewSettings{options.Output, options.DetailedCaptures}, viewReason);
  // "Done." only when the whole job is done, the record and the view included.
  if ((recorded && viewed) || result.Outcome != CaptureOutcome::Complete) {
    ShowResult(progress, result);
  }
  if (!recorded) {
    progress.Message("quorvane-cli: could not write the capture record\n\n" + reason, true);
    if (status == kExitComplete) status = kExitReportError;
  }
  if (!viewed) {
    progress.Message("quorvane-cli: could not write the view\n\n" + viewReason, true);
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
  if (!arguments.empty()) arguments.erase(arguments.begin());
  const CliOptions options = ParseCliOptions(arguments);
  switch (options.Action) {
    case CliAction::UsageError:
      return UsageError(options.Error);
    case CliAction::Help:
      std::fputs(kCliUsage, stdout);
      return kExitComplete;
    case CliAction::Version:
      std::printf("quorvane-cli %s (%s)\n", kVersion, kApplicationTitle);
      return kExitComplete;
    case CliAction::ListPorts:
      return ListPorts(options.ListAsJson);
    case CliAction::Map:
    case CliAction::Unmap:
      return MapOrUnmap(options);
    case CliAction::Read:
      return ReadReportFile(options);
    case CliAction::Capture:
      return RunCapture(options);
  }
  return kExitUsageError;
}
