// Real-time figures of the command exchange over a pseudo-terminal, measured on the far side:
// the gaps between command bytes, the end of a reply after its last byte, the CPU share of a
// SendCommand + ReadLine cycle, and ReadLine's throughput on a flooded line.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "serial/command_exchange.h"
#include "serial/commport.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// User and system time of the whole process so far, all threads together, so only the difference
// between two calls says anything about a stretch of work.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: of 52 gaps the 27th smallest, of 4 reply ends the third. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Only prints: `met` picks the word in the row, and the exit code comes from allMet, which the
// caller must update itself.
void Report(const char* what, double value, const char* unit, const char* target, bool met) {
  std::printf("%-46s %10.3f %-4s target %-12s %s\n", what, value, unit, target,
              met ? "met" : "MISSED");
}

}  // namespace

int main() {
  PtyPair pty;
  COMMPORT port;
  if (port.OpenDevice(pty.SlavePath.c_str(), 9600) != 1) {
    std::fprintf(stderr, "cannot open %s: %s\n", pty.SlavePath.c_str(),
                 port.OpenFailure().Words.c_str());
    return 1;
  }
  bool allMet = true;

  // Gaps between command bytes and the CPU the process spends meanwhile.
  std::vector<double> gaps;
  std::vector<double> replyEnds;
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = Clock::now();
  char line[500];
  // 13 command bytes in each of 4 rounds give the 52 gaps named in the row below.
  for (int round = 0; round < 4; ++round) {
    FarSideRecorder far(pty.Master);
    const auto called = Clock::now();
    SendCommand(port, "..000300PDADF");
    // Gives the last command byte time to be recorded before the arrivals are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counting from the call makes the pause before the first byte a gap too.
    auto previous = called;
    for (const auto& arrival : far.Arrivals()) {
      gaps.push_back(MsBetween(previous, arrival.At));
      previous = arrival.At;
    }
    pty.Send("0300 00 11 22 33\r\n");
    const auto lastByte = Clock::now();
    // The reply's line comes back first; the 0 that ends the loop comes only after the 2000 ms
    // silence, so that wait is part of the figure.
    while (ReadLine(port, line, sizeof line, 2000, "\r\n") != 0) {
    }
    replyEnds.push_back(MsBetween(lastByte, Clock::now()));
  }
  // A round lasts about 1.3 s of gaps, 20 ms and 2 s of silence, so four take some 13.3 s, and 1 %
  // of that is about 133 ms of CPU time.
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpuShare = (CpuSeconds() - cpuBefore) / wall * 100.0;

  const double medianGap = Median(gaps);
  const double minGap = *std::min_element(gaps.begin(), gaps.end());
  const double maxGap = *std::max_element(gaps.begin(), gaps.end());
  const double medianEnd = Median(replyEnds);
  allMet &= medianGap <= 102.0 && minGap > 100.0;
  // The lower bound on the shortest reply end counts towards the exit code only; the row prints
  // the median.
  allMet &= medianEnd <= 2005.0 && *std::min_element(replyEnds.begin(), replyEnds.end()) > 2000.0;
  allMet &= cpuShare < 1.0;
  Report("command byte gap, median (52 gaps)", medianGap, "ms", "<= 102", medianGap <= 102.0);
  Report("command byte gap, shortest", minGap, "ms", "> 100", minGap > 100.0);
  Report("command byte gap, longest", maxGap, "ms", "-", true);
  Report("last reply byte to end of reply, median", medianEnd, "ms", "<= 2005",
         medianEnd <= 2005.0);
  Report("CPU time / wall time, send + read cycle", cpuShare, "%", "< 1", cpuShare < 1.0);

  // Throughput: a writer floods the line with numbered lines; every one must come back whole.
  constexpr int kLines = 20000;
  // A thread of its own, because about 1 MB (20,000 lines of 51 bytes) is far more than a terminal
  // buffers: the sending has to go on while this thread reads.
  std::thread writer([&] {
    std::string block;
    for (int i = 0; i < kLines; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "%06d 0123456789ABCDEF0123456789ABCDEF0123456789\r\n", i);
      block += text;
    }
    pty.Send(block);
  });
  const auto start = Clock::now();
  std::size_t bytes = 0;
  int good = 0;
  for (int i = 0; i < kLines; ++i) {
    const unsigned count = ReadLine(port, line, sizeof line, 2000, "\r\n");
    char expected[64];
    std::snprintf(expected, sizeof expected, "%06d 0123456789ABCDEF0123456789ABCDEF0123456789", i);
    if (count == 0) break;
    good += std::string(line) == expected ? 1 : 0;
    // The line comes back without its CR LF, so 2 bytes are added to count what crossed the line.
    bytes += count + 2;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  const double rate = static_cast<double>(bytes) / seconds;
  // 10 bits a byte make 11,520 bytes a second; 50 times that is the 576 kB/s of the target.
  const double baseline = 115200.0 / 10.0;
  const bool intact = good == kLines;
  allMet &= rate >= 50 * baseline && intact;
  Report("ReadLine throughput on a flooded line", rate / 1e3, "kB/s", ">= 576",
         rate >= 50 * baseline);
  Report("  as a multiple of a 115,200-baud line", rate / baseline, "x", ">= 50",
         rate >= 50 * baseline);
  Report("  lines intact and in order (of 20000)", good, "", "20000", intact);
  return allMet ? 0 : 3;
}
