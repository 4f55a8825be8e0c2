// quorvane-cli --list-ports, --map and --unmap.
#include <cstdio>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "app/port_words.h"
#include "platform/terminal.h"
#include "ports/serial_ports.h"
#include "text/quoted_name.h"

namespace {

// One port a line: a table with a heading on a terminal, tab-separated fields otherwise.
int ListPorts(bool asJson) {
  const auto ports = ListSerialPorts();
  // Problems go to standard error, so standard output holds only the list, and they leave the exit
  // status at kExitComplete.
  for (const PortsFolderProblem& problem : PortsFolderProblems()) {
    std::fprintf(stderr, "quorvane-cli: %s\n", ProblemInWords(problem).c_str());
  }
  // Tested before the empty check, so a JSON reader gets what PortsJson makes of an empty list,
  // not the sentence below.
  if (asJson) {
    std::printf("%s\n", PortsJson(ports).c_str());
    return kExitComplete;
  }
  if (ports.empty()) {
    std::printf("No serial ports found.\n");
    return kExitComplete;
  }
  if (IsTerminal(stdout)) {
    for (const std::string& line : PortTableLines(ports, true)) std::printf("%s\n", line.c_str());
    return kExitComplete;
  }
  for (const SerialPortInfo& port : ports) {
    // The "-" keeps the first of the three tab-separated fields from being empty when a port has
    // no name.
    std::printf("%s\t%s\t%s\n", port.Name.empty() ? "-" : port.Name.c_str(),
                QuotedName(port.Device).c_str(), DescribePort(port).c_str());
  }
  return kExitComplete;
}

int MapOrUnmap(const CliOptions& options) {
  // Any action but Map unmaps here, and RunPortsCommand passes on whatever is not ListPorts, so a
  // new action needs its own branch there first.
  const bool mapping = options.Action == CliAction::Map;
  const ComMappingChange change =
      mapping ? MapComPort(options.ComNumber, options.MapDevice) : UnmapComPort(options.ComNumber);
  const bool done = change.What == ComMappingChange::Outcome::Done;
  // ChangeInWords words both outcomes; only a failure gets the program's prefix and standard
  // error.
  std::fprintf(done ? stdout : stderr, "%s%s\n", done ? "" : "quorvane-cli: ",
               ChangeInWords(change, options.ComNumber, mapping).c_str());
  return done ? kExitComplete : kExitPortError;
}

}  // namespace

int RunPortsCommand(const CliOptions& options) {
  if (options.Action == CliAction::ListPorts) return ListPorts(options.ListAsJson);
  return MapOrUnmap(options);
}
