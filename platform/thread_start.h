// Threads as a resource the system may refuse, like a file: under a limit on a user's
// processes (ulimit -u), a service's TasksMax or a container's pids limit, std::thread throws,
// and a program that does not catch it ends in std::terminate, its work and its words lost.
// Here a thread that cannot be made is an answer, with the system's words for it.
#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts `work` in a thread of its own into `started`; false, with the reason, when the system
// gives no thread (then `work` never runs).
bool StartThread(std::function<void()> work, std::thread& started, std::string& reason);

// What starts a thread: StartThread, or a test's stand-in for a system that refuses them.
using ThreadStarter =
    std::function<bool(std::function<void()> work, std::thread& started, std::string& reason)>;
