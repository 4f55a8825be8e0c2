// Why a device's call, or its open, failed: a value the device keeps (CommDevice::Failure) and
// the opener hands back, never a global. It says what kind of failure it was, which also gives
// the handle table the code GetLastError reports, and the words for people, made where the
// failure is known: a system half words its system's errors, a network device what the server
// did or said.
#pragma once

#include <cstdint>
#include <string>

struct DeviceFailure {
  enum class Kind {
    None,
    NoDevice,         // nothing by that name, or no device server answering at the address
    AccessDenied,     // not allowed; a device server that refused the client
    InUse,            // another program holds the port
    BadHandle,        // no device behind the handle
    InvalidArgument,  // a call the device cannot take as asked (a setting, a line function)
    NotSupported,     // what the device has not: no serial device, no modem lines
    Gone,             // the device went: an unplugged adapter, a connection lost
    NotAnAddress,     // written as a device server's address, but none
    Other,            // anything else the system said
  };
  Kind What = Kind::None;
  std::string Words;
  // The system's own Win32 error code, where kernel32 gave one.
  std::uint32_t Win32Code = 0;

  bool Failed() const { return What != Kind::None; }
};
