// A made-up /sys and /dev for the port list: the tty class entries, the devices behind them
// (USB adapters with their descriptors, UARTs on the pnp or platform bus) and their drivers.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

class FakeSystem {
 public:
  FakeSystem() {
    std::filesystem::create_directories(Sys() / "class/tty");
    std::filesystem::create_directories(Dev() / "serial/by-id");
  }

  std::filesystem::path Sys() const { return Scratch.Folder() / "sys"; }
  std::filesystem::path Dev() const { return Scratch.Folder() / "dev"; }
  std::filesystem::path Ports() const { return Scratch.Folder() / "ports"; }

  struct Usb {
    std::string Vendor;        // idVendor, 4 hex digits
    std::string Product;       // idProduct
    std::string Manufacturer;  // the descriptor strings; empty: the file is absent
    std::string ProductName;
    std::string Serial;
    std::string Location = "1-2";  // the USB device's name on its bus: port path
    std::string Driver = "ftdi_sio";
    std::string ById;  // the name udev gave it in /dev/serial/by-id; empty: none
  };

  // A USB serial adapter: usb-serial drivers put the tty below a port device of the interface
  // (ttyUSB), cdc_acm puts it on the interface itself (ttyACM).
  void AddUsb(const std::string& tty, const Usb& usb) {
    const auto device = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / usb.Location;
    const auto interface = device / (usb.Location + ":1.0");
    Write(device / "idVendor", usb.Vendor);
    Write(device / "idProduct", usb.Product);
    if (!usb.Manufacturer.empty()) Write(device / "manufacturer", usb.Manufacturer);
    if (!usb.ProductName.empty()) Write(device / "product", usb.ProductName);
    if (!usb.Serial.empty()) Write(device / "serial", usb.Serial);
    Write(interface / "bInterfaceNumber", "00");
    const bool acm = tty.rfind("ttyACM", 0) == 0;
    const auto port = acm ? interface : interface / tty;
    Driver(port, acm ? "usb" : "usb-serial", usb.Driver);
    Entry(tty, port);
    if (!usb.ById.empty()) {
      std::filesystem::create_symlink(Dev() / tty, Dev() / "serial/by-id" / usb.ById);
    }
  }

  // A UART of the 8250 driver (or another): `type` is what the tty's type file says (0 for
  // "unknown", 4 for a 16550A); `bus` is "pnp" for a real port, "platform" for a placeholder.
  void AddUart(const std::string& tty, int type, const std::string& bus,
               const std::string& driver = "serial8250") {
    const auto device = bus == "pnp" ? Sys() / "devices/pnp0/00:0" / tty.substr(tty.size() - 1)
                                     : Sys() / "devices/platform" / driver;
    Driver(device, bus, driver);
    Entry(tty, device);
    Write(Sys() / "class/tty" / tty / "type", std::to_string(type));
  }

 private:
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }

  void Driver(const std::filesystem::path& device, const std::string& bus,
              const std::string& driver) {
    const auto drivers = Sys() / "bus" / bus / "drivers" / driver;
    std::filesystem::create_directories(drivers);
    std::filesystem::create_directories(device);
    std::filesystem::create_symlink(drivers, device / "driver");
    if (!std::filesystem::exists(device / "subsystem")) {
      std::filesystem::create_symlink(Sys() / "bus" / bus, device / "subsystem");
    }
  }

  // The class entry: /sys/class/tty/<tty> with its `device` link, and the node in /dev.
  void Entry(const std::string& tty, const std::filesystem::path& device) {
    const auto entry = Sys() / "class/tty" / tty;
    std::filesystem::create_directories(entry);
    std::filesystem::create_symlink(device, entry / "device");
    std::ofstream(Dev() / tty) << "";
  }

  ScratchFolder Scratch{"sysfs"};
};
