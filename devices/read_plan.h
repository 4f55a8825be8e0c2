// What a read with Win32 time-outs does, as a plain decision from the time-outs and the count:
// whether it waits for a first byte, how long the whole read may take, and how long the line
// may be quiet after a byte before the read ends. The termios device, the network devices and
// the test devices carry out reads by this plan.
#pragma once

#include <cstdint>
#include <optional>

#include "devices/comm_types.h"

struct ReadPlan {
  // False: the read takes what is there and returns at once.
  bool WaitsForFirstByte = true;
  // The longest the whole read may take; nothing: no limit.
  std::optional<std::uint64_t> TotalMs;
  // Once a byte has come: the read ends when the line stays quiet this long.
  std::optional<comm::DWORD> QuietMs;
  // The read ends as soon as it holds any byte.
  bool EndsWithFirstBytes = false;

  // No limit of any kind: the read waits until every byte asked for has come.
  bool WaitsForEveryByte() const { return WaitsForFirstByte && !TotalMs && !QuietMs; }
};

ReadPlan PlanRead(const comm::COMMTIMEOUTS& timeouts, comm::DWORD count);
