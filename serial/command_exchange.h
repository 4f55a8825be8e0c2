// Requests and replies on the wire: paced command bytes and reply lines ended by silence.
#pragma once

#include <cstdint>

#include "serial/communicator.h"

// The logger needs more than 100 ms between command bytes, measured from the return of the
// previous write.
inline constexpr std::uint32_t kCommandBytePauseMs = 100;

// Sends `command` (NUL-terminated) one byte per write, each more than 100 ms after the
// previous write returned (the first, after the call), less what the channel says had passed
// of that pause at the logger when the write returned (DeviceSide::PausePassedMs), but never
// sooner than 100 ms after the previous write began. Nothing is added to the command.
// Stops early when a write fails because the device has gone, or a stop is requested.
void SendCommand(Communicator& channel, const char* command);

// Reads one byte: 0 to 255, or -1 when the channel delivered none.
int ReadByte(Communicator& channel);

// Collects one reply line. A line ends at any byte of `terminators` (nullptr: "\n") or at
// NUL; a CR that is no terminator is dropped; line ends before a line's first character are
// skipped. At most maximum - 1 characters are stored, NUL-terminated; all are counted, up to
// 65,535. Returns the count, or 0 when more than `timeoutMs` passed without a new line
// starting. Returns at once, with what it has, when the device has gone away or a stop is
// requested.
std::uint16_t ReadLine(Communicator& channel, char* buffer, std::uint16_t maximum,
                       std::uint32_t timeoutMs, const char* terminators);
