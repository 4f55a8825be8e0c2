// A device that traces what passes through it (WireTrace) and is otherwise the device it wraps:
// every call handed on unchanged, whatever the transport underneath.
#pragma once

#include <memory>

#include "devices/comm_device.h"
#include "devices/device_opener.h"
#include "devices/wire_trace.h"

class TracedDevice final : public CommDevice {
 public:
  TracedDevice(std::unique_ptr<CommDevice> inner, WireTrace& trace);
  ~TracedDevice() override;

  bool GetProperties(comm::COMMPROP& properties) override;
  bool Setup(comm::DWORD inQueue, comm::DWORD outQueue) override;
  bool GetState(comm::DCB& dcb) override;
  bool SetState(const comm::DCB& dcb) override;
  bool ClearError(comm::DWORD& errors, comm::COMSTAT& status) override;
  bool Read(void* buffer, comm::DWORD count, comm::DWORD& read,
            const comm::COMMTIMEOUTS& timeouts) override;
  bool Write(const void* buffer, comm::DWORD count, comm::DWORD& written,
             const comm::COMMTIMEOUTS& timeouts) override;
  bool Escape(comm::DWORD function) override;
  bool Purge(comm::DWORD flags) override;
  bool SetTimeouts(const comm::COMMTIMEOUTS& timeouts) override;
  std::vector<std::string> TakeNotes() override;
  std::string LossWords() const override;
  int PausePassedMs() const override;

 private:
  // The inner device's answer, its failure taken over and traced when it failed.
  bool Passed(bool ok, const char* call);

  std::unique_ptr<CommDevice> Inner;
  WireTrace& Trace;
  std::string LineSaid;  // the line's settings as last traced
  comm::DWORD ErrorsSaid = 0;
  // Traces the inner device's new notes and keeps them for the caller's TakeNotes.
  void TakeInnerNotes();

  std::vector<std::string> Notes;
};

// `opener` with every device it opens traced into `trace`, its open and its failure too.
CommDeviceOpener TracedOpener(CommDeviceOpener opener, WireTrace& trace);
