// A stream from a scripted device server and a reader that takes it as COMMPORT does, for the
// network devices' tests of what the line can carry and of the memory the device takes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/comm_device.h"
#include "devices/telnet.h"
#include "tests/support/device_server_script.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_connection.h"

namespace device_server {

// What a reader that reads as COMMPORT does made of a stream: how many bytes it took, whether
// the connection was lost, and the most room the device's receive queue took meanwhile.
struct Drained {
  std::size_t Bytes = 0;
  bool Lost = false;
  comm::DWORD LargestQueue = 0;
  comm::DWORD QueueBound = 0;
};

// Reads `piece` bytes at a time, each read after a status query, until the connection is lost
// or the clock passes `until`.
inline Drained Drain(CommDevice& device, comm::DWORD piece, std::uint32_t until, FakeClock& clock) {
  Drained drained;
  std::vector<char> buffer(piece);
  while (clock.Tick < until) {
    comm::DWORD errors = 0;
    comm::COMSTAT status{};
    if (!device.ClearError(errors, status)) {
      drained.Lost = true;
      break;
    }
    comm::DWORD read = 0;
    const comm::DWORD wanted = status.cbInQue > 0 ? std::min(status.cbInQue, piece) : 1;
    if (!device.Read(buffer.data(), wanted, read, ShortReads())) {
      drained.Lost = true;
      break;
    }
    drained.Bytes += read;
    comm::COMMPROP properties{};
    EXPECT_TRUE(device.GetProperties(properties) || drained.Lost);
    drained.LargestQueue = std::max(drained.LargestQueue, properties.dwCurrentRxQueue);
    drained.QueueBound = std::max(drained.QueueBound, properties.dwMaxRxQueue);
  }
  return drained;
}

// The server sends `total` bytes at `bytesPerSecond`, `piece` bytes at a time, from `start` on.
inline void Stream(ScriptedServer& server, std::uint32_t start, std::size_t total,
                   std::uint64_t bytesPerSecond, std::size_t piece, bool telnet) {
  for (std::size_t sent = 0; sent < total; sent += piece) {
    const auto at = static_cast<std::uint32_t>(start + sent * 1000 / bytesPerSecond);
    const std::string bytes(std::min(piece, total - sent), 'x');
    server.SendAt(at, telnet ? telnet::Escaped(bytes) : bytes);
  }
}

// The receive queue never takes more than a few hundred KB, whatever the server sends.
inline constexpr comm::DWORD kFewHundredKb = 512 * 1024;

}  // namespace device_server
