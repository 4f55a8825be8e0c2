#include "serial/command_exchange.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/stop_request.h"
#include "serial/stopwatch.h"

namespace {

constexpr std::uint16_t kMaxLineCount = 0xFFFF;
constexpr std::uint64_t kLongestSingleWaitMs = 0x7FFFFFFF;

bool EndsLine(int byte, const char* terminators) {
  return byte == 0 || std::strchr(terminators, byte) != nullptr;
}

// Milliseconds until the silence stopwatch passes the time-out, for one wait on the port.
std::uint32_t RemainingSilence(const Stopwatch& silence, std::uint32_t timeoutMs) {
  const std::uint64_t target = static_cast<std::uint64_t>(timeoutMs) + 1;
  const std::uint64_t left = target - std::min<std::uint64_t>(silence.Elapsed(), target);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left, 1, kLongestSingleWaitMs));
}

// Returns once more than `ms` have passed on `watch`, or a stop is requested.
void AwaitMoreThan(const Stopwatch& watch, std::uint32_t ms) {
  while (!watch.Exceeded(ms) && !StopRequested()) {
    IdleWait(static_cast<std::uint32_t>(ms + 1 - std::min<std::uint64_t>(watch.Elapsed(), ms)));
  }
}

// Waits out the pause before a command byte: more than kCommandBytePauseMs after the previous
// write began, and after it returned for as much of the pause as had not passed at the logger
// then (on a cable all of it).
void AwaitPause(const Stopwatch& sinceWriteBegan, const Stopwatch& sinceWriteReturned,
                int passedMs) {
  const long long left = static_cast<long long>(kCommandBytePauseMs) - passedMs;
  if (left >= 0) AwaitMoreThan(sinceWriteReturned, static_cast<std::uint32_t>(left));
  AwaitMoreThan(sinceWriteBegan, kCommandBytePauseMs);
}

}  // namespace

void SendCommand(Communicator& channel, const char* command) {
  Stopwatch sinceWriteBegan;
  Stopwatch sinceWriteReturned;
  int passedMs = 0;
  for (const char* next = command; *next != '\0'; ++next) {
    AwaitPause(sinceWriteBegan, sinceWriteReturned, passedMs);
    if (StopRequested()) return;
    sinceWriteBegan.Restart();
    // A device that failed a write has gone: the rest of the command would only be late.
    const bool written = channel.Write(next, 1) == 1;
    sinceWriteReturned.Restart();
    if (!written && channel.ConnectionLost()) return;
    passedMs = channel.Side().PausePassedMs();
  }
}

int ReadByte(Communicator& channel) {
  unsigned char byte = 0;
  return channel.Read(&byte, 1) == 1 ? byte : -1;
}

std::uint16_t ReadLine(Communicator& channel, char* buffer, std::uint16_t maximum,
                       std::uint32_t timeoutMs, const char* terminators) {
  Stopwatch silence;
  std::uint16_t count = 0;
  char* writePosition = buffer;
  if (terminators == nullptr) terminators = "\n";
  for (;;) {
    if (StopRequested()) return count;
    if (channel.BytesAvailable() != 0) {
      const int byte = ReadByte(channel);
      if (byte < 0) {
        if (channel.ConnectionLost()) return count;
        channel.WaitForInput(1);
        continue;
      }
      if (EndsLine(byte, terminators)) {
        if (count > 0) return count;
      } else if (byte != '\r') {
        if (static_cast<int>(count) < static_cast<int>(maximum) - 1 && buffer != nullptr) {
          *writePosition++ = static_cast<char>(byte);
          *writePosition = '\0';
        }
        // A count that wrapped to 0 would read as "no line" and lose the line.
        if (count < kMaxLineCount) ++count;
      }
      silence.Restart();
    } else {
      if (channel.ConnectionLost() || silence.Exceeded(timeoutMs)) return count;
      channel.WaitForInput(RemainingSilence(silence, timeoutMs));
    }
  }
}
