// quorvane-cli: the capture for scripts and terminals, and reports read back as data.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "app/cli_options.h"
#include "platform/command_line.h"
#include "platform/terminal.h"
#include "quorvane_version.h"

// Gathers everything the arguments ask for into one CliOptions and hands it to the command its
// Action names, whose result becomes the exit status.
int main(int argc, char** systemArgv) {
  EnsureStandardStreamsOpen();
  UseUtf8ForConsoleOutput();
  // UTF-8 from here on, whatever the system's code page.
  std::vector<std::string> arguments = ArgumentsInUtf8(argc, systemArgv);
  // Drops the program's own name, so the parser sees just the user's words. The test is needed
  // because erasing from an empty vector is undefined.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  const CliOptions options = ParseCliOptions(arguments);
  switch (options.Action) {
    case CliAction::UsageError:
      return UsageError(options.Error);
    case CliAction::Help:
      std::fputs(kCliUsage, stdout);
      return kExitComplete;
    case CliAction::Version:
      std::printf("quorvane-cli %s (%s)\n", kVersion, kApplicationTitle);
      return kExitComplete;
    // These share one function; the options passed on tell it which was asked for.
    case CliAction::ListPorts:
    case CliAction::Map:
    case CliAction::Unmap:
      return RunPortsCommand(options);
    case CliAction::Read:
      return RunReadCommand(options);
    case CliAction::Capture:
      return RunCaptureCommand(options);
    case CliAction::Collect:
      return RunCollectCommand(options);
  }
  // Reached when Action holds a value that no case names.
  return kExitUsageError;
}
