// What both systems' port lists share: the row of a device server's address.
#include "ports/network_address.h"
#include "ports/serial_ports.h"

SerialPortInfo DeviceServerPort(int number, const std::string& address,
                                const std::string& mappedBy) {
  SerialPortInfo port;
  port.Name = "COM" + std::to_string(number);
  port.Device = address;
  port.Kind = "network";
  std::string ignored;
  const auto parsed = ParseNetworkAddress(address, ignored);
  port.Description = !parsed                                         ? "device server"
                     : parsed->What == NetworkAddress::Kind::Rfc2217 ? "device server, RFC 2217"
                                                                     : "device server, raw TCP";
  port.MappedBy = mappedBy;
  return port;
}
