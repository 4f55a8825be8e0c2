// What the tests and benchmarks read from logger-sim: its log of received bytes, and the
// protocol's floor for one capture of its replies.
#pragma once

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/support/wire_timing.h"
#include "tools/logger-sim/logger_content.h"

namespace e2e {

// The shortest gap between two bytes received, in ms, from logger-sim's log.
inline double ShortestCommandGapMs(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  double previous = -1;
  double shortest = 1e9;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double at = 0;
    std::string event;
    if (!(fields >> at >> event) || event != "byte") continue;
    if (previous >= 0) shortest = std::min(shortest, at - previous);
    previous = at;
  }
  return shortest;
}

// The shortest time from a reply's last byte leaving logger-sim to the next command byte
// reaching it, in ms; a very large number when the log holds no such pair.
inline double ShortestSilenceBeforeCommandMs(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  double sentAt = -1;
  double shortest = 1e9;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double at = 0;
    std::string event;
    if (!(fields >> at >> event)) continue;
    if (event == "sent") {
      sentAt = at;
    } else if (event == "byte" && sentAt >= 0) {
      shortest = std::min(shortest, at - sentAt);
      sentAt = -1;
    }
  }
  return shortest;
}

// The mean gap between command bytes and the mean silence before a command, in ms: where a
// capture's time above the protocol's floor goes.
inline void MeanGapAndSilenceMs(const std::string& log, double& gap, double& silence) {
  std::istringstream lines(log);
  std::string line;
  double previous = -1, sentAt = -1, gaps = 0, silences = 0;
  int gapCount = 0, silenceCount = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double at = 0;
    std::string event;
    if (!(fields >> at >> event)) continue;
    if (event == "sent") sentAt = at;
    if (event != "byte") continue;
    if (sentAt >= 0) {
      silences += at - sentAt;
      ++silenceCount;
      sentAt = -1;
    } else if (previous >= 0) {
      gaps += at - previous;
      ++gapCount;
    }
    previous = at;
  }
  gap = gapCount > 0 ? gaps / gapCount : 0;
  silence = silenceCount > 0 ? silences / silenceCount : 0;
}

// The shortest a capture can take: every command byte after 101 ms (a pause of "more than
// 100 ms" on a millisecond tick counter), seven silences of 2001 ms, and, at wire rate, every
// reply byte at 10 bits a byte at 9600 baud.
inline double ProtocolFloorSeconds(bool wireRate) {
  double commandBytes = 0;
  double replyBytes = 0;
  for (const auto& stage : loggersim::Stages()) {
    commandBytes += static_cast<double>(std::strlen(stage.Command));
    replyBytes += static_cast<double>(loggersim::Reply(stage.Id).size());
  }
  return commandBytes * 0.101 + 7 * 2.001 + (wireRate ? replyBytes * 10.0 / 9600.0 : 0.0);
}

}  // namespace e2e
