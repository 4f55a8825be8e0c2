// The serial ports of this machine with what the system knows about them, for --list-ports and
// for error boxes that point the way; and, on Linux, the ports folder that gives a device a
// COM number. Nothing is ever sent to a port to find out: identity comes from the system alone
// (sysfs on Linux, SetupAPI on Windows).
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
  std::string Name;         // "COM3"; empty when no COM number maps to it
  std::string Device;       // what opens it: /dev/ttyUSB0, \\.\COM3
  std::string Kind;         // "usb", "uart" or "other"
  std::string Description;  // "FT232R USB UART", "USB Serial Port (COM3)", "16550A UART"
  std::string VendorId;     // USB: four hex digits
  std::string ProductId;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
  std::string Location;    // USB: bus port path and interface, "1-2:1.0"
  std::string StableName;  // /dev/serial/by-id/... when udev made one
  std::string Driver;      // ftdi_sio, ch341, cdc_acm, serial8250, ...
  std::string UartType;    // 16550A, ...
  std::string HardwareId;  // Windows: USB\VID_0403&PID_6001...
  std::string MappedBy;    // the ports-folder link that gives it its COM number
};

// A port once for every COM number that leads to it (a port without one once, unnamed).
std::vector<SerialPortInfo> ListSerialPorts();
// What in the ports folder gives no port: a file or folder where a link should be, a link that
// leads nowhere. Each in words, for people. Empty on Windows.
std::vector<std::string> PortsFolderProblems();

// One line for people: description, IDs, maker, serial number, location, stable name.
std::string DescribePort(const SerialPortInfo& port);

// What COM `number` (or the device given by name) stood for, the ports found and how to use
// one: the detail for "could not open" and "logger said nothing" boxes. Empty when there is
// nothing useful to say.
std::string PortAdvice(int number, const std::string& deviceName);

// Makes the ports-folder link for COM `number` to `device` (its stable by-id name when it has
// one). False with the reason when the device is no terminal or the link cannot be made.
// `message` says what was done, and what the link replaced.
bool MapComPort(int number, const std::string& device, std::string& message);
bool UnmapComPort(int number, std::string& message);
