// One way to run a capture, for every front end (quorvane-cli's capture, a collection's site,
// the window): the channel made, or the caller's taken; the engine run over it with the
// listeners; the channel closed when it was the run's own; and the result, which names the
// device the port stood for.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/capture_observer.h"
#include "devices/device_opener.h"
#include "ports/resolved_device.h"

class FolderHandle;

// Where the report is: at a path, or a name in a folder the caller holds for the run.
struct ReportPlace {
  static ReportPlace At(std::string path) { return {std::move(path), nullptr}; }
  // Opened in `folder` without following a link.
  static ReportPlace In(const FolderHandle& folder, std::string name) {
    return {std::move(name), &folder};
  }

  std::string Name;  // the path, or the name in Folder
  const FolderHandle* Folder = nullptr;
};

struct CaptureRequest {
  // COM n, a serial device by its own name, or a device server.
  ResolvedDevice Port;
  ReportPlace Report;
  // Told how the run goes, in this order.
  std::vector<CaptureObserver*> Listeners;
  // The words for a port that failed; empty: none (or the engine's own, on the caller's).
  PortAdviser Adviser;
  // The block begins with the logger's first line (a call, which may bring nothing), not
  // before the port is opened.
  bool BlockWithTheFirstLine = false;
};

// The capture on a channel, memory image and byte count of its own: the channel's device
// opened by `opener` (the table of transports, or a test's scripted devices), the run, the
// channel closed.
CaptureResult RunCapture(const CaptureRequest& request,
                         const CommDeviceOpener& opener = OpenDevice);

// The capture by the caller's engine, over the channel, memory image and count the caller owns
// and keeps (the window's Port, MemoryImage and BytesRead): the channel stays as the run left
// it, for its owner to close.
CaptureResult RunCapture(const CaptureRequest& request, CaptureEngine& engine);
