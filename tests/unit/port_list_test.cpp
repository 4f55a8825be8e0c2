/*
 * Builds a made-up system of device entries, lists its serial ports through ListSerialPortsIn and
 * checks the fields of each port and the words DescribePort makes of them. The fixture adds six
 * devices and takes a first listing into Ports, which the tests of plain identity read. The tests
 * of COM numbers then add links to the ports folder and list again, since a listing is a snapshot
 * that later links do not change.
 */
#include "ports/posix/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/port_words.h"
#include "tests/support/fake_sysfs.h"

namespace {

std::vector<SerialPortInfo> List(const FakeSystem& system) {
  return ListSerialPortsIn({system.Sys().string(), system.Dev().string(), system.Ports().string()});
}

// Compares only the last part of the device path, so a test can say ttyUSB0 wherever the made-up
// system lies. Gives the first match, or null when there is none; a device listed under two COM
// numbers needs a loop instead. The pointer leads into the vector passed in, so that vector must
// outlive it.
const SerialPortInfo* Find(const std::vector<SerialPortInfo>& ports, const std::string& tty) {
  const auto found = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
    return std::filesystem::path(port.Device).filename() == tty;
  });
  return found == ports.end() ? nullptr : &*found;
}

// A bench with every kind of port a field engineer meets.
class PortList : public testing::Test {
 protected:
  PortList() {
    System.AddUsb("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A10KQ3Z4", "1-2",
                              "ftdi_sio", "usb-FTDI_FT232R_USB_UART_A10KQ3Z4-if00-port0"});
    System.AddUsb("ttyUSB1", {"1a86", "7523", "", "USB2.0-Serial", "", "1-3", "ch341", ""});
    System.AddUsb("ttyACM0", {"2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno",
                              "8573531383335171E0B1", "1-4", "cdc_acm",
                              "usb-Arduino__www.arduino.cc__0043_8573531383335171E0B1-if00"});
    // The number is the UART type: 4 is listed as 16550A, while 0 means unknown and keeps ttyS1
    // out of the list.
    System.AddUart("ttyS0", 4, "pnp", "serial");
    System.AddUart("ttyS1", 0, "platform");
    System.AddUart("ttySAC0", 4, "platform", "samsung-uart");
    Ports = List(System);
  }
  FakeSystem System;
  std::vector<SerialPortInfo> Ports;
};

TEST_F(PortList, UsbAdaptersCarryTheirIdentityFromSysfs) {
  const SerialPortInfo* ftdi = Find(Ports, "ttyUSB0");
  ASSERT_NE(ftdi, nullptr);
  EXPECT_EQ(ftdi->Kind, "usb");
  EXPECT_EQ(ftdi->VendorId, "0403");
  EXPECT_EQ(ftdi->ProductId, "6001");
  EXPECT_EQ(ftdi->Manufacturer, "FTDI");
  EXPECT_EQ(ftdi->Product, "FT232R USB UART");
  EXPECT_EQ(ftdi->SerialNumber, "A10KQ3Z4");
  // The device was added at 1-2; the location listed also names its configuration and interface,
  // 1.0.
  EXPECT_EQ(ftdi->Location, "1-2:1.0");
  EXPECT_EQ(ftdi->Driver, "ftdi_sio");
  EXPECT_EQ(std::filesystem::path(ftdi->StableName).filename(),
            "usb-FTDI_FT232R_USB_UART_A10KQ3Z4-if00-port0");
  EXPECT_EQ(ftdi->Name, "") << "no COM number until it is mapped";
  const std::string line = DescribePort(*ftdi);
  for (const char* part : {"FT232R USB UART", "0403:6001", "FTDI", "serial A10KQ3Z4", "1-2:1.0"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }

  const SerialPortInfo* ch340 = Find(Ports, "ttyUSB1");
  ASSERT_NE(ch340, nullptr);
  EXPECT_EQ(ch340->VendorId, "1a86");
  EXPECT_EQ(ch340->Driver, "ch341");
  EXPECT_EQ(ch340->SerialNumber, "") << "a CH340 has no serial number";
  EXPECT_EQ(ch340->StableName, "");

  const SerialPortInfo* acm = Find(Ports, "ttyACM0");
  ASSERT_NE(acm, nullptr);
  EXPECT_EQ(acm->Driver, "cdc_acm");
  EXPECT_EQ(acm->Product, "Arduino Uno");
  EXPECT_EQ(acm->Location, "1-4:1.0");
}

TEST_F(PortList, UartsAreListedOnlyWithAUartBehindThem) {
  const SerialPortInfo* real = Find(Ports, "ttyS0");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->Name, "COM1");
  EXPECT_EQ(real->Kind, "uart");
  EXPECT_EQ(real->UartType, "16550A");
  EXPECT_EQ(Find(Ports, "ttyS1"), nullptr) << "a placeholder of type unknown";
  const SerialPortInfo* arm = Find(Ports, "ttySAC0");
  ASSERT_NE(arm, nullptr) << "a name with letters after ttyS";
  EXPECT_EQ(arm->Name, "") << "no COM number for it";
  EXPECT_EQ(arm->Driver, "samsung-uart");
  // Three USB adapters, ttyS0 and ttySAC0: six were added and ttyS1 is left out.
  EXPECT_EQ(Ports.size(), 5u);
}

TEST_F(PortList, PortsFolderLinksGiveComNumbers) {
  std::filesystem::create_directories(System.Ports());
  // The link goes to the by-id name, not to ttyUSB0 itself, so the number is found only if the
  // path is followed to its end. The lower-case com3 is listed as COM3.
  std::filesystem::create_symlink(
      System.Dev() / "serial/by-id" / "usb-FTDI_FT232R_USB_UART_A10KQ3Z4-if00-port0",
      System.Ports() / "com3");
  const auto ports = List(System);
  const SerialPortInfo* ftdi = Find(ports, "ttyUSB0");
  ASSERT_NE(ftdi, nullptr);
  EXPECT_EQ(ftdi->Name, "COM3");
  EXPECT_EQ(ftdi->MappedBy, (System.Ports() / "com3").string());
}

// A device reached by two COM numbers (its ttyS number and a link) is listed under both; a
// COM number whose entry is no working link gives no port.
TEST_F(PortList, EveryComNumberThatLeadsToADeviceIsListed) {
  namespace fs = std::filesystem;
  fs::create_directories(System.Ports());
  fs::create_symlink(System.Dev() / "ttyS0", System.Ports() / "com4");
  fs::create_directory(System.Ports() / "com5");
  std::ofstream(System.Ports() / "com6") << "not a link";
  // No ttyUSB9 was added, so this link leads nowhere.
  fs::create_symlink(System.Dev() / "ttyUSB9", System.Ports() / "com7");
  const auto ports = List(System);
  std::vector<std::string> names;
  for (const SerialPortInfo& port : ports) {
    if (fs::path(port.Device).filename() == "ttyS0") names.push_back(port.Name);
    EXPECT_NE(port.Name, "COM5");
    EXPECT_NE(port.Name, "COM6");
    EXPECT_NE(port.Name, "COM7");
  }
  // Compared as a whole vector, so the order counts too: COM1, from ttyS0's own number, comes
  // before COM4, from the link.
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM4"}));

  // A link that takes the ttyS number of a device away from it.
  fs::create_symlink(System.Dev() / "ttyUSB0", System.Ports() / "com1");
  // The com4 link still stands, so ttyS0 stays listed once, under COM4 alone.
  std::vector<std::string> after;
  for (const SerialPortInfo& port : List(System)) {
    if (fs::path(port.Device).filename() == "ttyS0") after.push_back(port.Name);
  }
  EXPECT_EQ(after, (std::vector<std::string>{"COM4"})) << "COM1 leads elsewhere now";
}

// The program's own words stay as they are: only what came from a device is quoted.
TEST_F(PortList, PlainNamesAndOwnWordsAreNotQuoted) {
  // Searching backwards from position 0 can match only at the start, so 0 means the line begins
  // with these words. USB2.0-Serial came from a device as well but stands bare, whereas the FTDI
  // product name, which has spaces, is put in quotes.
  EXPECT_EQ(DescribePort(*Find(Ports, "ttyUSB1")).rfind("USB2.0-Serial, 1a86:7523, at USB", 0), 0u);
  EXPECT_EQ(DescribePort(*Find(Ports, "ttyS0")).rfind("16550A UART, ", 0), 0u);
  EXPECT_EQ(DescribePort(*Find(Ports, "ttyUSB0")).rfind("'FT232R USB UART', 0403:6001, FTDI", 0),
            0u);
}

}  // namespace
