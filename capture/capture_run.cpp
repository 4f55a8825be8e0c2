/*
 * Both forms of a run end in the engine overload: the opener overload builds a channel, image and
 * count that last for the one call, then hands its engine over to be set up from the request and
 * started.
 */
#include "capture/capture_run.h"

#include "serial/commport.h"

namespace {

// What the engine works on when the run makes its own channel.
struct OwnChannel {
  explicit OwnChannel(const CommDeviceOpener& opener) : Port(opener) {}
  COMMPORT Port;
  MemoryImageBytes Memory = {};
  int BytesRead = 0;
};

}  // namespace

CaptureResult RunCapture(const CaptureRequest& request, const CommDeviceOpener& opener) {
  // Declared before the engine, so it is destroyed after it.
  OwnChannel own(opener);
  CaptureEngine engine(own.Port, own.Memory, own.BytesRead);
  CaptureResult result = RunCapture(request, engine);
  own.Port.Close();
  return result;
}

CaptureResult RunCapture(const CaptureRequest& request, CaptureEngine& engine) {
  for (CaptureObserver* listener : request.Listeners) engine.AddListener(*listener);
  if (request.Adviser) engine.SetPortAdviser(request.Adviser);
  // Set on every run, false included, so a caller's engine used again does not keep the choice of
  // an earlier request.
  engine.BeginTheBlockWithTheFirstLine(request.BlockWithTheFirstLine);
  const ReportPlace& report = request.Report;
  return report.Folder != nullptr ? engine.Capture(request.Port, *report.Folder, report.Name)
                                  : engine.Capture(request.Port, report.Name);
}
