// A device for COMMPORT in simulated time: opened through the communications layer under a
// chosen path (a transport of the test's own for serial devices), it carries bytes over a
// ScriptedLine and keeps the settings it was given.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "devices/comm_device.h"
#include "devices/device_opener.h"
#include "devices/read_plan.h"
#include "tests/support/scripted_line.h"

// The communications API's records and values by their Win32 names, as the device sees them.
using comm::COMMPROP;
using comm::COMMTIMEOUTS;
using comm::COMSTAT;
using comm::DCB;
using comm::DWORD;

class FakeCommDevice final : public CommDevice {
 public:
  FakeCommDevice(ScriptedLine& line, DCB* applied, int* live, bool refuseSettings)
      : Line(line), Applied(applied), Live(live), RefuseSettings(refuseSettings) {
    ++*Live;
  }
  ~FakeCommDevice() override { --*Live; }

  bool GetProperties(COMMPROP& properties) override {
    properties = {};
    return Alive();
  }
  bool Setup(DWORD, DWORD) override { return Alive(); }
  bool GetState(DCB& dcb) override {
    if (!Alive()) return false;
    dcb = *Applied;
    return true;
  }
  bool SetState(const DCB& dcb) override {
    if (!Alive()) return false;
    if (RefuseSettings) {
      return Fail({DeviceFailure::Kind::InvalidArgument, "Invalid argument"});
    }
    *Applied = dcb;
    return true;
  }
  bool ClearError(DWORD& errors, COMSTAT& status) override {
    errors = 0;
    status = {};
    if (!Alive()) return false;
    status.cbInQue = static_cast<DWORD>(Line.Available());
    // The device goes away right after it reported its queue: the bytes it reported are gone.
    if (Line.LoseAfterNextStatus) {
      Line.LoseAfterNextStatus = false;
      Line.HangUpAt(Line.Clock.Tick);
    }
    return true;
  }
  bool Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) override {
    const ReadPlan plan = PlanRead(timeouts, count);
    // A read without any limit waits until every byte asked for has come. A Windows driver
    // keeps waiting even after the device has gone: for ever, here an hour.
    if (plan.WaitsForEveryByte() && Line.Available() < static_cast<int>(count)) {
      Line.Clock.Advance(kAnHourMs);
    }
    if (!Alive()) return false;
    const std::uint32_t start = Line.Clock.Tick;
    const std::uint64_t total = plan.TotalMs.value_or(kAnHourMs);
    if (plan.WaitsForFirstByte && Line.Available() == 0) {
      Line.Wait(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kAnHourMs)));
      if (!Alive()) return false;
    }
    read = static_cast<DWORD>(Line.Read(buffer, static_cast<int>(count)));
    if (plan.EndsWithFirstBytes) return true;
    auto* out = static_cast<unsigned char*>(buffer);
    while (read > 0 && read < count) {
      const std::uint32_t used = Line.Clock.Tick - start;
      if (used >= total) break;
      const std::uint64_t left = total - used;
      Line.Wait(static_cast<std::uint32_t>(
          plan.QuietMs ? std::min<std::uint64_t>(*plan.QuietMs, left) : left));
      // A driver hands over what it has read when the device goes during the read.
      if (!Alive()) return read > 0;
      const int more = Line.Read(out + read, static_cast<int>(count - read));
      if (more == 0 && plan.QuietMs) break;
      read += static_cast<DWORD>(more);
    }
    return true;
  }
  bool Write(const void* buffer, DWORD count, DWORD& written, const COMMTIMEOUTS&) override {
    if (!Alive()) return false;
    written = static_cast<DWORD>(Line.Write(buffer, static_cast<int>(count)));
    return true;
  }
  bool Escape(DWORD) override { return Alive(); }
  bool Purge(DWORD) override { return Alive(); }

 private:
  static constexpr std::uint32_t kAnHourMs = 3'600'000;

  bool Alive() {
    if (!Line.IsLost()) return true;
    return Fail({DeviceFailure::Kind::Gone, "Input/output error: the device has gone away"});
  }
  ScriptedLine& Line;
  DCB* Applied;
  int* Live;
  bool RefuseSettings;
};

// Chosen device paths routed to scripted lines by an opener (for a COMMPORT or a collection
// that takes one); other paths fail to open as if absent.
class FakeDevices {
 public:
  FakeDevices() = default;
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;

  void Add(const std::string& path, ScriptedLine& line) {
    Lines[path] = &line;
    Settings[path] = DCB{};
    Settings[path].BaudRate = 1200;
    Settings[path].ByteSize = 7;
    Settings[path].XonChar = 0x11;
  }

  CommDeviceOpener Opener() {
    return [this](const ResolvedDevice& device, DeviceFailure& failure) {
      return Open(device.Text, failure);
    };
  }

  std::map<std::string, ScriptedLine*> Lines;
  std::map<std::string, DCB> Settings;
  std::map<std::string, int> Opens;
  std::map<std::string, bool> Busy;
  std::map<std::string, bool> RefuseSettings;
  int LiveDevices = 0;

 private:
  std::unique_ptr<CommDevice> Open(const std::string& path, DeviceFailure& failure) {
    ++Opens[path];
    const auto found = Lines.find(path);
    if (found == Lines.end()) {
      failure = {DeviceFailure::Kind::NoDevice, "No such file or directory"};
      return nullptr;
    }
    if (Busy.count(path) != 0) {
      failure = {DeviceFailure::Kind::InUse,
                 "Device or resource busy: another program holds the port"};
      return nullptr;
    }
    return std::make_unique<FakeCommDevice>(*found->second, &Settings[path], &LiveDevices,
                                            RefuseSettings.count(path) != 0);
  }
};

// The same, the transport of serial devices for every port opened during the lifetime of the
// guard.
class ScopedFakeDevices : public FakeDevices {
 public:
  ScopedFakeDevices() { InstallTransports({{"", Opener()}}); }
  ~ScopedFakeDevices() { InstallTransports({}); }
};
