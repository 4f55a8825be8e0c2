#include "report_data/text_output.h"

#include <cerrno>

bool StreamOutput::Flush() {
  if (Error != 0) {
    Buffer.clear();
    return false;
  }
  errno = 0;
  if (!Buffer.empty() && std::fwrite(Buffer.data(), 1, Buffer.size(), Stream) != Buffer.size()) {
    Error = errno != 0 ? errno : EIO;
  } else if (std::fflush(Stream) != 0 || std::ferror(Stream) != 0) {
    Error = errno != 0 ? errno : EIO;
  }
  Buffer.clear();
  return Error == 0;
}

// Windows reports a pipe whose reader has gone as EINVAL from the C library.
bool StreamOutput::ReaderGone() const {
#ifdef _WIN32
  return Error == EPIPE || Error == EINVAL;
#else
  return Error == EPIPE;
#endif
}
