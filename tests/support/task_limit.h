// A limit on the tasks (processes and threads) of a program under test, as a service's
// TasksMax, a container's pids limit or ulimit -u sets one: a cgroup of the test's own with the
// pids controller (v2, or v1's pids hierarchy) where the test may make one, else the user nobody
// with RLIMIT_NPROC (which counts every task of that user and which root would pass), else none.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/whole_file.h"

namespace e2e {

class TaskLimit {
 public:
  // A limit of `most` tasks for programs started through Inside(), or nullptr with why not.
  static std::unique_ptr<TaskLimit> Make(unsigned most, const std::string& scratch,
                                         std::string& why) {
    auto limit = std::unique_ptr<TaskLimit>(new TaskLimit);
    limit->Wrapper = scratch + "/in-task-limit.sh";
    // QUORVANE_TEST_TASK_LIMIT=nproc tries the other way where a cgroup could be made.
    const char* forced = std::getenv("QUORVANE_TEST_TASK_LIMIT");
    const bool groups = forced == nullptr || std::string(forced) != "nproc";
    for (const std::string& root :
         {std::string("/sys/fs/cgroup"), std::string("/sys/fs/cgroup/pids")}) {
      if (groups && limit->MakeGroup(root, most)) return limit;
    }
    if (geteuid() != 0) {
      why = "no cgroup of the test's own can be made, and RLIMIT_NPROC needs another user";
      return nullptr;
    }
    // nobody's tasks elsewhere count too: the limit is what they use now and `most` more.
    limit->AsNobody = true;
    std::ofstream(limit->Wrapper) << "#!/bin/sh\nexec /usr/bin/prlimit --nproc="
                                  << TasksOfUser(kNobody) + most << " \"$@\"\n";
    chmod(limit->Wrapper.c_str(), 0755);
    return limit;
  }
  ~TaskLimit() {
    if (!Group.empty()) rmdir(Group.c_str());
  }
  TaskLimit(const TaskLimit&) = delete;
  TaskLimit& operator=(const TaskLimit&) = delete;

  // The words that run `argv` under the limit.
  std::vector<std::string> Inside(const std::vector<std::string>& argv) const {
    std::vector<std::string> words = {Wrapper};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
  }
  // The user to run them as (0: whoever runs the test).
  uid_t User() const { return AsNobody ? kNobody : 0; }
  // The most tasks the group held at once (0 where there is no group to say it).
  unsigned Peak() const {
    const std::string peak = ReadWholeFile(Group + "/pids.peak");
    return peak.empty() ? 0 : static_cast<unsigned>(std::stoul(peak));
  }
  std::string How() const { return AsNobody ? "RLIMIT_NPROC as nobody" : "the cgroup " + Group; }

  static constexpr uid_t kNobody = 65534;

 private:
  TaskLimit() = default;

  bool MakeGroup(const std::string& root, unsigned most) {
    const bool unified = root == "/sys/fs/cgroup";
    if (unified) {
      if (ReadWholeFile(root + "/cgroup.controllers").find("pids") == std::string::npos)
        return false;
      std::ofstream(root + "/cgroup.subtree_control") << "+pids";
    } else if (!std::filesystem::exists(root + "/pids.max") &&
               !std::filesystem::exists(root + "/cgroup.procs")) {
      return false;
    }
    const std::string group = root + "/quorvane-test-" + std::to_string(getpid()) + "-" +
                              std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xFFFF);
    if (mkdir(group.c_str(), 0755) != 0) return false;
    Group = group;
    std::ofstream(group + "/pids.max") << most;
    if (ReadWholeFile(group + "/pids.max") != std::to_string(most) + "\n") {
      rmdir(group.c_str());
      Group.clear();
      return false;
    }
    // The program joins the group before it runs: its every thread counts from the first.
    std::ofstream(Wrapper) << "#!/bin/sh\necho $$ > " << group
                           << "/cgroup.procs || exit 125\nexec \"$@\"\n";
    chmod(Wrapper.c_str(), 0755);
    return true;
  }

  static unsigned TasksOfUser(uid_t user) {
    unsigned tasks = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::istringstream status(ReadWholeFile(entry.path().string() + "/status"));
      uid_t real = 0;
      unsigned threads = 0;
      bool found = false;
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
          real = static_cast<uid_t>(std::stoul(line.substr(4)));
          found = true;
        }
        if (line.rfind("Threads:", 0) == 0)
          threads = static_cast<unsigned>(std::stoul(line.substr(8)));
      }
      if (found && real == user) tasks += threads;
    }
    return tasks;
  }

  std::string Wrapper;
  std::string Group;
  bool AsNobody = false;
};

}  // namespace e2e
