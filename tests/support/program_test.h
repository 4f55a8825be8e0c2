// What the tests that run the programs share: a scratch folder with a ports folder of its own,
// logger-sim started in it, waits on what a child has done, and the report's header checked
// and skipped.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace e2e {

// Waits until `done` holds, up to `limit`; false when it never did.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How many times `text` occurs in `within`.
inline std::size_t Occurrences(const std::string& within, const std::string& text) {
  std::size_t count = 0;
  for (auto at = within.find(text); at != std::string::npos; at = within.find(text, at + 1)) {
    ++count;
  }
  return count;
}

class ProgramTest : public testing::Test {
 protected:
  // The programs' own ports folder: nothing of the machine's is seen or changed.
  std::vector<std::string> Environment() const { return {"XDG_CONFIG_HOME=" + Scratch / "config"}; }

  // logger-sim as most tests want it: fast, for one capture, quiet, logging what it receives.
  std::vector<std::string> SimArgs(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {LOGGER_SIM_PATH, "--fast", "--once",
                                     "--quiet",       "--log",  Scratch / "sim.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  Child StartSim(const std::vector<std::string>& extra = {}) const {
    return Child(SimArgs(extra), Scratch / "sim", Environment());
  }

  std::string SimLog() const { return ReadWholeFile(Scratch / "sim.log"); }

  // Waits until logger-sim has been sent `count` commands.
  bool WaitForCommands(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return WaitUntil([&] { return Occurrences(SimLog(), "\tcommand\t") >= count; }, limit);
  }

  // The report after `prefix` and its header line, which must carry a UTC time between
  // `before` and `after`.
  std::string AfterHeader(const std::string& report, std::time_t before, std::time_t after,
                          const std::string& prefix = {}) const {
    EXPECT_EQ(report.substr(0, prefix.size()), prefix) << "earlier content changed";
    std::string rest;
    std::string why;
    EXPECT_TRUE(SplitHeader(report.substr(prefix.size()), before, after, rest, why)) << why;
    return rest;
  }

  ScratchFolder Scratch;
  std::string ReportPath = Scratch / "report.txt";
};

}  // namespace e2e
