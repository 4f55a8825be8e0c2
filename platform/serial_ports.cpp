// What is said of a port the same way on every system.
#include "platform/serial_ports.h"

#include <string>
#include <vector>

#include "platform/quoted_name.h"

// As pyserial's list_ports describes a port: what it is, then its USB identity (IDs, maker,
// serial number, location), then how the system reaches it. Only what is known is said.
std::string DescribePort(const SerialPortInfo& port) {
  const std::string at = port.Kind == "usb" ? "at USB " : "at ";
  const std::vector<std::string> pieces = {
      port.Description,
      port.VendorId.empty() ? "" : port.VendorId + ":" + port.ProductId,
      port.Manufacturer,
      port.SerialNumber.empty() ? "" : "serial " + port.SerialNumber,
      port.Location.empty() ? "" : at + port.Location,
      port.Driver,
      port.StableName.empty() ? "" : QuotedName(port.StableName),
      port.HardwareId,
      port.MappedBy.empty() ? "" : "mapped by " + QuotedName(port.MappedBy),
  };
  std::string text;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (!text.empty()) text += ", ";
    text += piece;
  }
  return text;
}
