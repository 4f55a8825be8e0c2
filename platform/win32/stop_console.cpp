// Stop requests on Windows: the console's Ctrl+C, Ctrl+Break and close events.
#include <atomic>
#include <csignal>

#include "platform/stop_request.h"
#include "platform/win32_lean.h"

namespace {

std::atomic<int> requested{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Asked twice: let the default handler end the process.
      if (requested.exchange(SIGINT) != 0) return FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return requested.load(); }

int StopRequestDescriptor() { return -1; }

void RequestStopForTest(int signal) { requested.store(signal); }
