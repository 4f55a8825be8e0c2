// quorvane-cli --list-ports, --map and --unmap.
#include <cstdio>
#include <utility>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "app/port_words.h"
#include "platform/serial_ports.h"
#include "platform/terminal.h"
#include "text/json_writer.h"
#include "text/quoted_name.h"

namespace {

void TextOrNull(JsonWriter& json, const char* key, const std::string& value) {
  json.Key(key);
  if (value.empty()) {
    json.Null();
  } else {
    json.Text(value);
  }
}

std::string PortsJson(const std::vector<SerialPortInfo>& ports) {
  // The members in their order; null where the system said nothing.
  static constexpr std::pair<const char*, std::string SerialPortInfo::*> kMembers[] = {
      {"name", &SerialPortInfo::Name},
      {"device", &SerialPortInfo::Device},
      {"kind", &SerialPortInfo::Kind},
      {"description", &SerialPortInfo::Description},
      {"vendorId", &SerialPortInfo::VendorId},
      {"productId", &SerialPortInfo::ProductId},
      {"manufacturer", &SerialPortInfo::Manufacturer},
      {"product", &SerialPortInfo::Product},
      {"serialNumber", &SerialPortInfo::SerialNumber},
      {"location", &SerialPortInfo::Location},
      {"stableName", &SerialPortInfo::StableName},
      {"driver", &SerialPortInfo::Driver},
      {"uartType", &SerialPortInfo::UartType},
      {"hardwareId", &SerialPortInfo::HardwareId},
      {"mappedBy", &SerialPortInfo::MappedBy}};
  JsonWriter json(JsonLayout::Indented);
  json.BeginArray();
  for (const SerialPortInfo& port : ports) {
    json.BeginObject();
    for (const auto& [key, member] : kMembers) TextOrNull(json, key, port.*member);
    json.EndObject();
  }
  json.EndArray();
  return json.Buffer();
}

// One port a line: a table with a heading on a terminal, tab-separated fields otherwise.
int ListPorts(bool asJson) {
  const auto ports = ListSerialPorts();
  for (const PortsFolderProblem& problem : PortsFolderProblems()) {
    std::fprintf(stderr, "quorvane-cli: %s\n", ProblemInWords(problem).c_str());
  }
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
    std::printf("%s\t%s\t%s\n", port.Name.empty() ? "-" : port.Name.c_str(),
                QuotedName(port.Device).c_str(), DescribePort(port).c_str());
  }
  return kExitComplete;
}

int MapOrUnmap(const CliOptions& options) {
  const bool mapping = options.Action == CliAction::Map;
  const ComMappingChange change =
      mapping ? MapComPort(options.ComNumber, options.MapDevice) : UnmapComPort(options.ComNumber);
  const bool done = change.What == ComMappingChange::Outcome::Done;
  std::fprintf(done ? stdout : stderr, "%s%s\n", done ? "" : "quorvane-cli: ",
               ChangeInWords(change, options.ComNumber, mapping).c_str());
  return done ? kExitComplete : kExitPortError;
}

}  // namespace

int RunPortsCommand(const CliOptions& options) {
  if (options.Action == CliAction::ListPorts) return ListPorts(options.ListAsJson);
  return MapOrUnmap(options);
}
