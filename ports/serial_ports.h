// The serial ports of this machine with what the system knows about them, what a COM number
// stands for, and, on Linux, the ports folder that gives a device a COM number. Facts only:
// the words for people are the programs'. Nothing is ever sent to a port to find out: identity
// comes from the system alone (sysfs on Linux, SetupAPI on Windows).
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
  // The description is the device's or the system's text (a USB product string, a friendly
  // name from the registry), not the program's own words.
  bool DescriptionFromDevice = false;
};

// A port once for every COM number that leads to it (a port without one once, unnamed); the
// addresses of device servers mapped to COM numbers too (kind "network").
std::vector<SerialPortInfo> ListSerialPorts();
// The row of a device server's address mapped to COM `number` (by `mappedBy`).
SerialPortInfo DeviceServerPort(int number, const std::string& address,
                                const std::string& mappedBy);

// True where the system itself numbers the COM ports (Windows: Device Manager); false where
// the ports folder does (Linux).
bool SystemNumbersComPorts();

// An entry of the ports folder that gives no port.
struct PortsFolderProblem {
  enum class Kind { Folder, File, LeadsNowhere };
  Kind What = Kind::File;
  int Number = 0;
  std::string Path;
  std::string Target;  // where a link that leads nowhere points
};
// Empty on Windows.
std::vector<PortsFolderProblem> PortsFolderProblems();

// What opening COM n opens.
struct ComPortMeaning {
  enum class Kind {
    SystemName,       // Windows: \\.\COM<n> itself
    NoPortsFolder,    // the user has no home: the /dev/ttyS convention only
    Convention,       // no link in the ports folder: /dev/ttyS<n-1>
    Link,             // a ports-folder link to a device
    Address,          // the address of a device server (Target), mapped to the number
    DanglingLink,     // a link to nothing
    LeftBySimulator,  // a link of a logger-sim that has ended
    NotALink,         // a file or folder where the link would be
  };
  Kind What = Kind::SystemName;
  std::string Device;  // the name opened
  std::string PortsFolder;
  std::string Link;
  std::string Target;
};
ComPortMeaning MeaningOfComPort(int number);

// Giving a device a COM number (Linux: a link in the ports folder), and taking it away.
struct ComMappingChange {
  enum class Outcome {
    Done,
    NotOnThisSystem,  // Windows: Device Manager numbers the ports
    NoPortsFolder,
    NotATerminal,  // the device to map is no serial port
    NotAnAddress,  // an address to map that does not parse (Reason)
    NoLink,        // nothing to unmap
    NotALink,      // something else is where the link would be
    Failed,        // the system refused (Error)
  };
  Outcome What = Outcome::Done;
  std::string Link;
  std::string Target;  // the device the link now leads to
  std::string Before;  // where the link led before, if it was there
  std::string PortsFolder;
  int Error = 0;
  std::string Reason;
};
// Makes the link for COM `number` to `device` (its stable by-id name when it has one), or to
// the address of a device server (rfc2217://HOST:PORT, tcp://HOST:PORT; on Windows too, in
// the program's own mapping).
ComMappingChange MapComPort(int number, const std::string& device);
ComMappingChange UnmapComPort(int number);
