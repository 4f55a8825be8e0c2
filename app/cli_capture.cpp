// quorvane-cli's capture: the capture run over the port, the status lines on standard error,
// and the record and the view written beside the report when asked for.
#include <string>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "app/console_progress.h"
#include "app/port_words.h"
#include "capture/capture_outcomes.h"
#include "capture/capture_run.h"
#include "capture/messages.h"
#include "devices/traced_device.h"
#include "devices/wire_trace.h"
#include "platform/stop_request.h"
#include "ports/resolved_device.h"
#include "report_data/capture_record.h"
#include "report_data/report_view.h"
#include "report_data/text_output.h"

namespace {

void ShowResult(ConsoleProgress& progress, const CaptureResult& result) {
  switch (result.Outcome) {
    case CaptureOutcome::Complete:
      progress.Message(kDoneMessage, false);
      break;
    case CaptureOutcome::Stopped:
      progress.Message("Cancelled.", true);
      break;
    case CaptureOutcome::PortNotOpened:
      // What happened comes first (no such device, refused, an unknown host): the window's
      // sentence would put "may be in use" first for every one of them.
      progress.Message(result.Reason.empty() ? result.Message : result.Reason, true);
      break;
    default:
      progress.Message(result.Text(), true);
      break;
  }
}

// The device server a capture went through, for its view; empty for a port of this machine.
std::string DeviceServerOf(const ResolvedDevice& device) {
  return device.IsDeviceServer() ? device.Text : std::string();
}

// The trace ended and put in place: false with the reason when it could not be written.
bool CommitTrace(WireTrace& trace, FileOutput& file, std::string& reason) {
  trace.End();
  return file.Commit(reason);
}

}  // namespace

int RunCaptureCommand(const CliOptions& options) {
  if (const int status = CheckOwnFile(options.RecordPath, "capture record", {&options.Output});
      status != kExitComplete) {
    return status;
  }
  if (const int status =
          CheckOwnFile(options.ViewPath, "view", {&options.Output, &options.RecordPath});
      status != kExitComplete) {
    return status;
  }
  if (const int status = CheckOwnFile(options.TracePath, "wire trace",
                                      {&options.Output, &options.RecordPath, &options.ViewPath});
      status != kExitComplete) {
    return status;
  }
  FileOutput traceFile;
  std::string traceReason;
  if (!options.TracePath.empty() && !traceFile.Open(options.TracePath, traceReason)) {
    std::fprintf(stderr, "quorvane-cli: cannot write the wire trace %s\n", traceReason.c_str());
    return kExitReportError;
  }
  // The trace's lines go into its file, which is put in place once the capture ended.
  TraceTo traceOutput([&traceFile](std::string_view text) { traceFile.Write(text); });
  WireTrace trace(traceOutput);
  CatchStopRequests();
  ConsoleProgress progress(options.Quiet);
  const ResolvedDevice port = options.Device.empty() ? ResolvedDevice::OfComNumber(options.Port)
                                                     : ResolvedDevice::Named(options.Device);
  CaptureRecord record(port);
  CaptureRequest request{port, ReportPlace::At(options.Output), {&progress}, PortAdviceFor};
  if (!options.RecordPath.empty()) request.Listeners.push_back(&record);
  const CaptureResult result = options.TracePath.empty()
                                   ? RunCapture(request)
                                   : RunCapture(request, TracedOpener(OpenDevice, trace));
  int status = ExitStatusOf(result.Outcome);
  const bool traced = options.TracePath.empty() || CommitTrace(trace, traceFile, traceReason);
  std::string reason;
  const bool recorded = options.RecordPath.empty() || record.WriteTo(options.RecordPath, reason);
  std::string viewReason;
  // The view of the report as it is now, the new capture first: also after a failed capture.
  const bool viewed = options.ViewPath.empty() ||
                      WriteViewOfReport(options.Output, options.ViewPath,
                                        ViewSettings{options.Output, options.DetailedCaptures,
                                                     DeviceServerOf(result.Device)},
                                        viewReason) == ViewWriting::Written;
  // "Done." only when the whole job is done, the record, the view and the trace included.
  if ((recorded && viewed && traced) || result.Outcome != CaptureOutcome::Complete) {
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
  if (!traced) {
    progress.Message("quorvane-cli: could not write the wire trace\n\n" + traceReason, true);
    if (status == kExitComplete) status = kExitReportError;
  }
  return status;
}
