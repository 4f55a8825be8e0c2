// A Communicator over a ScriptedLine, for the command exchange in simulated time.
#pragma once

#include "serial/communicator.h"
#include "tests/support/scripted_line.h"

class FakeCommunicator final : public Communicator {
 public:
  explicit FakeCommunicator(ScriptedLine& line, bool open = true) : Line(line), Open(open) {}
  ~FakeCommunicator() = default;

  int IsOpen() override { return Open ? 1 : 0; }
  int Write(const void* bytes, int count) override {
    if (!Open) return 0;
    const int written = Line.Write(bytes, count);
    IdleWait(WriteTakesMs);
    return written;
  }
  int Read(void* buffer, int count) override { return Open ? Line.Read(buffer, count) : 0; }
  int BytesAvailable() override { return Open ? Line.Available() : 0; }
  void Close() override { Open = false; }
  int SetBreak() override { return 0; }
  int ClearBreak() override { return 0; }
  int SetDtr() override { return 0; }
  int ClearDtr() override { return 0; }
  int SetRts() override { return 0; }
  int ClearRts() override { return 0; }
  int SetBaudRate(int baudRate) override {
    Baud = static_cast<std::uint32_t>(baudRate);
    return 1;
  }
  std::uint32_t GetBaudRate() override { return Baud; }
  int PurgeTransmit() override { return 1; }
  int GetTimeouts(ChannelTimeouts&) override { return 1; }
  int SetTimeouts(ChannelTimeouts) override { return 1; }
  void WaitForInput(std::uint32_t ms) override {
    if (Open) {
      Line.Wait(ms);
    } else {
      IdleWait(ms);
    }
  }
  int ConnectionLost() override { return Open && Line.IsLost() ? 1 : 0; }
  DeviceSide& Side() override { return Passed; }

  ScriptedLine& Line;
  bool Open;
  std::uint32_t Baud = 9600;
  // A network link's: how long a write waits after its byte left, and how much of the next
  // pause it says had passed then.
  std::uint32_t WriteTakesMs = 0;
  struct PassedSide final : DeviceSide {
    int PausePassedMs() const override { return Ms; }
    int Ms = 0;
  } Passed;
};
