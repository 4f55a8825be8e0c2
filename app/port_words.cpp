/*
 * Turns facts about serial ports and COM numbers into text, and returns it to the caller without
 * printing anything. The longest path is the advice on a port: it puts what the port stood for
 * first, then the table of ports found, whose last column is each port's one-line description,
 * then how to choose another. Names and device text pass through QuotedName on their way into
 * sentences and the table, while the JSON output gets the values as they are and leaves the
 * escaping to the writer. No state is kept between calls.
 */
#include "app/port_words.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/json_writer.h"
#include "text/quoted_name.h"

namespace {

std::string Com(int number) { return "COM" + std::to_string(number); }

// What COM `number` stands for, in words.
std::string WhatComIs(int number) {
  // Only the number comes in, so the words tell what the COM number means when the advice is
  // written, not what it meant when the port was opened.
  const ComPortMeaning meaning = MeaningOfComPort(number);
  const std::string com = Com(number);
  // Starts with a space because it follows a finished sentence, and is added only where there is a
  // link to take away. For 3 it reads " Remove it with: quorvane-cli --unmap 3".
  const std::string unmap = " Remove it with: quorvane-cli --unmap " + std::to_string(number);
  switch (meaning.What) {
    case ComPortMeaning::Kind::SystemName:
      return "The port was " + com + ".";
    case ComPortMeaning::Kind::NoPortsFolder:
      return com + " is " + QuotedName(meaning.Device) +
             " (there is no ports folder: the user has no home folder; set HOME or "
             "XDG_CONFIG_HOME to give COM numbers devices).";
    case ComPortMeaning::Kind::Convention:
      // COM0 has no /dev/ttyS counterpart: the device named is the link that is missing.
      if (number <= 0) {
        return com + " has no link in " + QuotedName(meaning.PortsFolder) +
               ", and without one it names no device: the COM numbers of the system's own ports "
               "begin at COM1.";
      }
      return com + " is " + QuotedName(meaning.Device) + " (no link for it in " +
             QuotedName(meaning.PortsFolder) + ").";
    case ComPortMeaning::Kind::Link:
      return com + " is " + QuotedName(meaning.Link) + " (-> " + QuotedName(meaning.Target) + ").";
    case ComPortMeaning::Kind::DanglingLink:
      return com + " is " + QuotedName(meaning.Link) + ", a link to " + QuotedName(meaning.Target) +
             ", which does not exist: the link leads nowhere." + unmap;
    case ComPortMeaning::Kind::LeftBySimulator:
      return com + " is " + QuotedName(meaning.Link) + ", a link to " + QuotedName(meaning.Target) +
             " left behind by a logger-sim that has ended: it leads nowhere." + unmap;
    case ComPortMeaning::Kind::NotALink:
      return com + " is " + QuotedName(meaning.Link) +
             ", which is not a link: remove it, then give " + com +
             " a device with quorvane-cli --map " + std::to_string(number) + " DEVICE.";
    case ComPortMeaning::Kind::Address:
      return com + " is the device server " + QuotedName(meaning.Target) + " (mapped by " +
             QuotedName(meaning.Link) + ")." + unmap;
  }
  // The switch has no default, so a compiler that checks enum switches can report a kind added
  // later; until that kind has its case, its text is the bare COM name.
  return com + ".";
}

// Has no full stop, as the other results of ChangeInWords have none, unlike the whole sentences of
// WhatComIs.
const char* kNoPortsFolder =
    "there is no ports folder: the user has no home folder (HOME is unset and the password "
    "database names none); set HOME or XDG_CONFIG_HOME";

// Text that a device or the system gave (a USB product, maker or serial string): anything a
// device was made to say, quoted as a file's name is when it is not plain, so that it can
// neither reach the terminal as a control sequence nor pass for another piece of the list.
std::string DeviceText(const std::string& text) { return text.empty() ? text : QuotedName(text); }

// An empty string is how an unknown value arrives, so "" is never written as a value. The key has
// to go out before either kind of value.
void TextOrNull(JsonWriter& json, const char* key, const std::string& value) {
  json.Key(key);
  if (value.empty()) {
    json.Null();
  } else {
    json.Text(value);
  }
}

}  // namespace

// As pyserial's list_ports describes a port: what it is, then its USB identity (IDs, maker,
// serial number, location), then how the system reaches it. Only what is known is said.
std::string DescribePort(const SerialPortInfo& port) {
  const std::string at = port.Kind == "usb" ? "at USB " : "at ";
  // A piece with a prefix is tested for emptiness first, or a port without a serial number would
  // still show "serial ". DeviceText keeps empty text empty, so the pieces without a prefix need
  // no test. Vendor 0403 with product 6001 becomes "0403:6001".
  const std::vector<std::string> pieces = {
      port.DescriptionFromDevice ? DeviceText(port.Description) : port.Description,
      port.VendorId.empty() ? "" : DeviceText(port.VendorId) + ":" + DeviceText(port.ProductId),
      DeviceText(port.Manufacturer),
      port.SerialNumber.empty() ? "" : "serial " + DeviceText(port.SerialNumber),
      port.Location.empty() ? "" : at + DeviceText(port.Location),
      DeviceText(port.Driver),
      port.StableName.empty() ? "" : QuotedName(port.StableName),
      DeviceText(port.HardwareId),
      port.MappedBy.empty() ? "" : "mapped by " + QuotedName(port.MappedBy),
  };
  std::string text;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    // The test is on the text so far, not on the piece's position, since the first pieces may have
    // been skipped: a port with only a location and a driver gets one comma, between the two.
    if (!text.empty()) text += ", ";
    text += piece;
  }
  return text;
}

// The table of member pointers sets both the keys and their order, so a new string field needs
// just a row there. No ports gives an empty array.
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
    // Each object carries the same keys whatever is known of the port, so a reader need not test
    // whether one is there.
    for (const auto& [key, member] : kMembers) TextOrNull(json, key, port.*member);
    json.EndObject();
  }
  json.EndArray();
  return json.Buffer();
}

std::vector<std::string> PortTableLines(const std::vector<SerialPortInfo>& ports, bool heading) {
  struct Row {
    std::string Name;
    std::string Device;
    std::string Description;
  };
  std::vector<Row> rows;
  if (heading) rows.push_back({"PORT", "DEVICE", "DESCRIPTION"});
  for (const SerialPortInfo& port : ports) {
    // The device is quoted before the widths are measured, so the quotes count towards the column.
    // A port without a name shows "-" to keep its first column filled.
    rows.push_back(
        {port.Name.empty() ? "-" : port.Name, QuotedName(port.Device), DescribePort(port)});
  }
  // The widths need a pass over every row, the heading included, before the first line can be
  // padded.
  std::size_t nameWidth = 0;
  std::size_t deviceWidth = 0;
  for (const Row& row : rows) {
    nameWidth = std::max(nameWidth, row.Name.size());
    deviceWidth = std::max(deviceWidth, row.Device.size());
  }
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    std::string line = row.Name;
    // The width is the largest of these same sizes, so the subtraction cannot wrap below zero.
    // With COM3 and COM12 the width is 5: COM3 gets 3 spaces and COM12 gets 2.
    line.append(nameWidth + 2 - row.Name.size(), ' ');
    line += row.Device;
    line.append(deviceWidth + 2 - row.Device.size(), ' ');
    lines.push_back(line + row.Description);
  }
  return lines;
}

std::string PortAdviceFor(const ResolvedDevice& port) {
  // A device server is not one of this machine's ports: their list would not help.
  if (port.IsDeviceServer()) return "The device server was " + QuotedName(port.Text) + ".";
  const bool byNumber = port.What == ResolvedDevice::Kind::ComNumber;
  // A COM number can be mapped to a device server's address as well, and then the list of local
  // ports is left out here too. ComNumber is read only for a port given by number.
  if (byNumber && MeaningOfComPort(port.ComNumber).What == ComPortMeaning::Kind::Address) {
    return WhatComIs(port.ComNumber);
  }
  const bool systemNumbers = SystemNumbersComPorts();
  // Either branch ends with its own full stop, so what follows can begin on a new line.
  std::string advice = !byNumber ? (systemNumbers ? "The port was " : "The device was ") +
                                       QuotedName(port.Text) + "."
                                 : WhatComIs(port.ComNumber);
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  const char* kind = systemNumbers ? "COM ports" : "Serial ports";
  if (ports.empty()) {
    advice += std::string("\nNo ") + (systemNumbers ? "COM" : "serial") +
              " ports were found: is the adapter plugged in?";
  } else {
    advice += std::string("\n") + kind + " found:";
    // Each line brings its newline in front, so the advice does not end in one. The "found:" line
    // stands in for the table's heading.
    for (const std::string& line : PortTableLines(ports, false)) advice += "\n  " + line;
  }
  if (systemNumbers) return advice + "\nStart Quorvane with -pN for another COM N.";
  return advice +
         "\nTo use one as COM N: quorvane-cli --map N DEVICE, then quorvane -pN (or "
         "quorvane-cli -d DEVICE).";
}

// The remedy depends on the kind: --unmap is offered only for a link, while a folder or a file in
// a link's place is left for the user to remove.
std::string ProblemInWords(const PortsFolderProblem& problem) {
  switch (problem.What) {
    case PortsFolderProblem::Kind::Folder:
    case PortsFolderProblem::Kind::File:
      return QuotedName(problem.Path) + " is " +
             (problem.What == PortsFolderProblem::Kind::Folder ? "a folder" : "a file") +
             ", not a link: it gives " + Com(problem.Number) + " no device (remove it)";
    case PortsFolderProblem::Kind::LeadsNowhere:
      break;
  }
  return QuotedName(problem.Path) + " (-> " + QuotedName(problem.Target) +
         ") leads nowhere: remove it with quorvane-cli --unmap " + std::to_string(problem.Number);
}

// Every outcome but Done returns from within the switch, so the code after it words successes
// only.
std::string ChangeInWords(const ComMappingChange& change, int number, bool mapping) {
  using Outcome = ComMappingChange::Outcome;
  switch (change.What) {
    case Outcome::NotOnThisSystem:
      return "on Windows a port's COM number is set in Device Manager (Port Settings, Advanced)";
    case Outcome::NoPortsFolder:
      return kNoPortsFolder;
    case Outcome::NotATerminal:
      return QuotedName(change.Target) + " is not a serial port (no terminal device of that name)";
    case Outcome::NotAnAddress:
      return QuotedName(change.Target) + " is not an address: " + change.Reason;
    case Outcome::NoLink:
      return Com(number) + " has no link in " + QuotedName(change.PortsFolder);
    case Outcome::NotALink:
      return QuotedName(change.Link) + (mapping ? " exists and is not a link; not replacing it"
                                                : " is not a link; not removing it");
    case Outcome::Failed:
      // A reason already in words wins; the system's text for the error number, after the link's
      // name, is used only without one.
      return change.Reason.empty() ? QuotedName(change.Link) + ": " + std::strerror(change.Error)
                                   : change.Reason;
    case Outcome::Done:
      break;
  }
  if (!mapping) return Com(number) + " no longer maps to " + QuotedName(change.Before);
  std::string words = Com(number) + " is now " + QuotedName(change.Target);
  // The old device is named only when it was replaced by a different one: COM3 moved from
  // /dev/ttyUSB0 to /dev/ttyUSB1 says what it was, but a first mapping, or the same one again,
  // does not.
  if (!change.Before.empty() && change.Before != change.Target) {
    words += " (it was " + QuotedName(change.Before) + ")";
  }
  return words;
}
