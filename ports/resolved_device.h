// A device as the program is told it (a COM number, a serial device's name, a device server's
// address), resolved once into a value: what kind of device it is, the text as written and, for a
// device server, its address. The capture opens it, the advice and the record name it, the
// progress line and the view say the device server, the sites rules compare it: each takes this
// value rather than reading the text again.
#pragma once

#include <string>

#include "ports/network_address.h"

struct ResolvedDevice {
  enum class Kind {
    ComNumber,     // COM n; DeviceBehind tells which device that is
    SerialPath,    // a serial device by its own name: /dev/ttyUSB0, COM3, \\.\COM12
    Rfc2217,       // rfc2217://HOST:PORT
    RawTcp,        // tcp://HOST:PORT or socket://HOST:PORT
    Listen,        // listen://HOST:PORT or listen://:PORT: the logger's router calls in
    NotAnAddress,  // written as an address (SCHEME://..., rfc2217:/h) but none: Problem says why
  };
  Kind What = Kind::ComNumber;
  std::string Text = "COM1";  // as written; COM n as "COM<n>"
  int ComNumber = 1;          // for Kind::ComNumber
  NetworkAddress Address;     // for Kind::Rfc2217, Kind::RawTcp and Kind::Listen
  std::string Problem;        // for Kind::NotAnAddress

  // COM `number`, as -p, the window or a sites file's "3" gives it.
  static ResolvedDevice OfComNumber(int number);
  // A device named by its own name (-d, a sites file, the target of a COM number's mapping): an
  // address when it has a scheme, else a serial device's name. Never a COM number: "COM3:" so
  // written is that name, opened as it is.
  static ResolvedDevice Named(const std::string& name);

  // Written as the address of a device server, right or wrong: no port of this machine. A
  // router that calls in is one too, reached the other way round.
  bool IsDeviceServer() const {
    return What == Kind::Rfc2217 || What == Kind::RawTcp || What == Kind::Listen ||
           What == Kind::NotAnAddress;
  }
  bool CallsIn() const { return What == Kind::Listen; }
  // The scheme of a device server's address (rfc2217, tcp, socket, listen); empty for a serial
  // device.
  std::string Scheme() const;
};

// What a name given to the communications API stands for: "COM<n>:" and "\\.\COM<n>" (any case)
// the device of COM n (an address mapped to it; on POSIX its ports-folder link, else
// /dev/ttyS<n-1>; on Windows the name itself), any other name the device so named.
ResolvedDevice DeviceOfCommName(const std::string& name);

// What opening `device` opens: the device of a COM number, any other device itself.
ResolvedDevice DeviceBehind(const ResolvedDevice& device);

// Why a listening port (listen://) is no port to open or give a COM number.
inline constexpr const char* kListeningPortIsASite =
    "a listening port is a site of a collection, not a port to open";
