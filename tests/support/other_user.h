// Another user of the same machine, for the tests that run as root: nobody, in a child of the
// test's own (setresgid/setresuid), doing what such a user could (planting a link, swapping a
// folder). The work is done with system calls alone: the child of a process with threads may
// not allocate safely.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace e2e {

inline constexpr uid_t kNobody = 65534;

// Whether the tests can act as nobody at all.
inline bool CanActAsAnotherUser() { return geteuid() == 0; }

// Runs `work` as nobody; true when it returned true there.
inline bool AsNobody(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    const bool done = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                      setresuid(kNobody, kNobody, kNobody) == 0 && work();
    _exit(done ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace e2e
