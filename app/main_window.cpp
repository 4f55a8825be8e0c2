// quorvane: the window program.
#include "app/argument_text.h"
#include "app/startup.h"
#include "platform/command_line.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  EnsureStandardStreamsOpen();
  CatchStopRequests();
  const int status = RunWindowProgram(ProcessArgumentText(argc, argv), ArgumentsInUtf8(argc, argv));
  // Ended by a signal: say so to whoever sent it, as a shell expects.
  return StopRequested() ? 128 + StopSignal() : status;
}
