// Child processes for the end-to-end tests: logger-sim on its pseudo-terminal, and the
// programs under test with their output and exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

extern char** environ;

namespace e2e {

using ::ReadWholeFile;

// User and system time of a finished process, in seconds.
inline double CpuSecondsOf(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time a running process has used so far, from /proc, in seconds.
inline double CpuSecondsOfPid(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A program run to its end for a benchmark: how it ended, how long it took, what it used.
struct Measured {
  int Status = 0;  // as from waitpid
  double WallSeconds = 0;
  rusage Usage{};
};

// Runs `argv` (its first word looked up on PATH) and waits for it; standard output to
// /dev/null when `discardOutput`.
inline Measured RunMeasured(const std::vector<std::string>& argv, bool discardOutput = false) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  Measured result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (discardOutput) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
    }
    execvp(words[0], words.data());
    _exit(127);
  }
  if (pid < 0 || wait4(pid, &result.Status, 0, &result.Usage) != pid) result.Status = -1;
  result.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

struct Finished {
  int ExitStatus = -1;  // -1 when killed by a signal or timed out
  int KilledBy = 0;     // the signal that ended it, if one did
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

// How a child's standard streams are set up, besides the default (input from /dev/null,
// output and error captured to files).
enum ChildStreams : unsigned {
  kCapturedStreams = 0,
  kCloseInput = 1u << 0,
  kCloseOutput = 1u << 1,
  kCloseError = 1u << 2,
  kOutputToDeadPipe = 1u << 3,  // a pipe whose reading end is already closed
  kErrorToDeadPipe = 1u << 4,
};

// A started child with its standard output and error captured to files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& scratch,
        const std::vector<std::string>& extraEnvironment = {}, uid_t runAs = 0,
        unsigned streams = kCapturedStreams)
      : OutPath(scratch + ".out"), ErrPath(scratch + ".err") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    auto overridden = [&](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      for (const std::string& e : extraEnvironment) {
        if (e.compare(0, name.size(), name) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!overridden(*e)) environment.push_back(*e);
    }
    for (const std::string& e : extraEnvironment) environment.push_back(e);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // A previous child's output must not pass for this one's.
    unlink(OutPath.c_str());
    unlink(ErrPath.c_str());
    int dead[2] = {-1, -1};
    if ((streams & (kOutputToDeadPipe | kErrorToDeadPipe)) != 0 && pipe(dead) != 0) {
      throw std::runtime_error("pipe failed");
    }
    Pid = fork();
    if (Pid < 0) throw std::runtime_error("fork failed");
    if (Pid == 0) {
      // The child starts with SIGPIPE as the default, as it would from a shell.
      signal(SIGPIPE, SIG_DFL);
      const int in = open("/dev/null", O_RDONLY);
      const int out = (streams & kOutputToDeadPipe) != 0
                          ? dead[1]
                          : open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = (streams & kErrorToDeadPipe) != 0
                          ? dead[1]
                          : open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (dead[0] >= 0) close(dead[0]);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      for (const int fd : {in, out, err}) {
        if (fd > 2) close(fd);
      }
      if ((streams & kCloseInput) != 0) close(0);
      if ((streams & kCloseOutput) != 0) close(1);
      if ((streams & kCloseError) != 0) close(2);
      if (runAs != 0 && (setgid(runAs) != 0 || setuid(runAs) != 0)) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    for (const int fd : dead) {
      if (fd >= 0) close(fd);
    }
  }
  ~Child() {
    if (Pid > 0 && !Reaped) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line of standard output, waiting up to `timeout` for it.
  std::string FirstLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const std::string out = ReadWholeFile(OutPath);
      const auto end = out.find('\n');
      if (end != std::string::npos) return out.substr(0, end);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no first line from the child");
  }

  bool Running() {
    if (Reaped) return false;
    int status = 0;
    const pid_t done = waitpid(Pid, &status, WNOHANG);
    if (done == Pid) {
      Reaped = true;
      Status = status;
      return false;
    }
    return true;
  }

  pid_t ProcessId() const { return Pid; }

  void Signal(int signal) {
    if (!Reaped) kill(Pid, signal);
  }

  Finished Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    Finished result;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
        Reaped = true;
        result.TimedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.TimedOut && WIFEXITED(Status)) result.ExitStatus = WEXITSTATUS(Status);
    if (!result.TimedOut && WIFSIGNALED(Status)) result.KilledBy = WTERMSIG(Status);
    result.Out = ReadWholeFile(OutPath);
    result.Err = ReadWholeFile(ErrPath);
    return result;
  }

  std::string Err() const { return ReadWholeFile(ErrPath); }

 private:
  std::string OutPath;
  std::string ErrPath;
  pid_t Pid = -1;
  bool Reaped = false;
  int Status = 0;
};

using ::ScratchFolder;

}  // namespace e2e
