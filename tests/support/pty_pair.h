// A real pseudo-terminal for tests: the test holds the master (the logger's end), the program
// opens the slave by its path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wire_timing.h"

class PtyPair {
 public:
  PtyPair() {
    int slave = -1;
    char name[128] = {};
    if (openpty(&Master, &slave, name, nullptr, nullptr) == 0) {
      SlavePath = name;
      close(slave);  // the program opens its own
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void CloseMaster() {
    if (Master >= 0) close(Master);
    Master = -1;
  }

  termios MasterSettings() const {
    termios settings{};
    tcgetattr(Master, &settings);
    return settings;
  }

  void Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  }

  // Reads what the program sent until `total` bytes came or `timeout` passed.
  std::string Receive(std::size_t total, std::chrono::milliseconds timeout) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (got.size() < total && std::chrono::steady_clock::now() < until) {
      pollfd watch{Master, POLLIN, 0};
      if (poll(&watch, 1, 20) > 0 && (watch.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(Master, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

  int Master = -1;
  std::string SlavePath;
};

// Timestamps every byte the program writes, read on the master side by a thread of its own
// that sleeps in poll() until a byte comes (or it is told to stop), so that a byte is stamped
// the moment the system hands it over.
class FarSideRecorder {
 public:
  explicit FarSideRecorder(int master) : Master(master) {
    if (pipe(StopPipe) != 0) StopPipe[0] = StopPipe[1] = -1;
    Reader = std::thread([this] { Run(); });
  }
  ~FarSideRecorder() {
    const char stop = 0;
    if (StopPipe[1] < 0 || write(StopPipe[1], &stop, 1) != 1) Stop = true;
    Stop = true;
    Reader.join();
    for (const int fd : StopPipe) {
      if (fd >= 0) close(fd);
    }
  }
  FarSideRecorder(const FarSideRecorder&) = delete;
  FarSideRecorder& operator=(const FarSideRecorder&) = delete;

  struct Arrival {
    std::chrono::steady_clock::time_point At;
    char Byte;
  };

  std::vector<Arrival> Arrivals() {
    const std::lock_guard<std::mutex> lock(Guard);
    return Seen;
  }

  // The arrivals once `count` bytes have come, or what came within `limit`.
  std::vector<Arrival> WaitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(Guard);
    Arrived.wait_for(lock, limit, [&] { return Seen.size() >= count; });
    return Seen;
  }

 private:
  void Run() {
    while (!Stop) {
      pollfd watch[2] = {{Master, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
      // Without a stop pipe the thread looks for the stop flag ten times a second.
      if (poll(watch, StopPipe[0] >= 0 ? 2 : 1, StopPipe[0] >= 0 ? -1 : 100) <= 0) continue;
      if ((watch[1].revents & POLLIN) != 0 || (watch[0].revents & POLLIN) == 0) continue;
      const auto now = std::chrono::steady_clock::now();
      char buffer[256];
      const ssize_t n = read(Master, buffer, sizeof buffer);
      const std::lock_guard<std::mutex> lock(Guard);
      for (ssize_t i = 0; i < n; ++i) Seen.push_back({now, buffer[i]});
      Arrived.notify_all();
    }
  }

  int Master;
  int StopPipe[2] = {-1, -1};
  std::atomic<bool> Stop{false};
  std::mutex Guard;
  std::condition_variable Arrived;
  std::vector<Arrival> Seen;
  std::thread Reader;
};

inline double MsBetween(std::chrono::steady_clock::time_point from,
                        std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}
