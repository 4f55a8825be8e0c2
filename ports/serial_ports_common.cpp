// What both systems' port lists share: the row of a device server's address.
#include "ports/resolved_device.h"
#include "ports/serial_ports.h"

SerialPortInfo DeviceServerPort(int number, const std::string& address,
                                const std::string& mappedBy) {
  SerialPortInfo port;
  port.Name = "COM" + std::to_string(number);
  port.Device = address;
  port.Kind = "network";
  // The address is resolved here only to choose the description. A listening address, or one that
  // does not parse, still gets a row, with the plain words "device server"; Device keeps the text
  // as it was passed.
  const ResolvedDevice::Kind kind = ResolvedDevice::Named(address).What;
  port.Description = kind == ResolvedDevice::Kind::Rfc2217  ? "device server, RFC 2217"
                     : kind == ResolvedDevice::Kind::RawTcp ? "device server, raw TCP"
                                                            : "device server";
  port.MappedBy = mappedBy;
  return port;
}
