#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/open_files.h"

std::string RaiseOpenFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::strerror(errno);
  // RLIM_INFINITY is the largest rlim_t: no limit is always enough.
  const auto want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur >= want) return {};
  // Up to the hard limit, which an unprivileged process may not pass.
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = std::min(want, limit.rlim_max);
  if (limit.rlim_cur > before && setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return "the limit stays at " + std::to_string(before) + ": " + std::strerror(errno);
  }
  if (limit.rlim_cur < want) {
    return "the system allows " + std::to_string(limit.rlim_cur) +
           " (its hard limit; see ulimit -Hn and LimitNOFILE= in systemd)";
  }
  return {};
}
