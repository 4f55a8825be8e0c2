// The parts of the communications layer that the Win32 API does not have by those names.
#include <cstdio>
#include <string>

#include "platform/comm.h"

std::string CommDevicePath(const char* name) { return name != nullptr ? name : ""; }

std::string LastCommErrorText() {
  const DWORD error = GetLastError();
  if (error == 0) return {};
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (error == ERROR_ACCESS_DENIED) reason += " (is another program using the port?)";
  return reason;
}
