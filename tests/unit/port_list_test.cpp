#include "platform/posix/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_sysfs.h"

namespace {

std::vector<SerialPortInfo> List(const FakeSystem& system) {
  return ListSerialPortsIn({system.Sys().string(), system.Dev().string(), system.Ports().string()});
}

const SerialPortInfo* Find(const std::vector<SerialPortInfo>& ports, const std::string& tty) {
  const auto found = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
    return port.Device.size() >= tty.size() &&
           port.Device.compare(port.Device.size() - tty.size(), tty.size(), tty) == 0;
  });
  return found == ports.end() ? nullptr : &*found;
}

TEST(PortList, UartsWithLettersAfterTtySAreListedWithoutAComNumber) {
  FakeSystem system;
  system.AddUart("ttySAC0", 4, "platform", "samsung-uart");
  system.AddUart("ttyS1", 4, "pnp");
  const auto ports = List(system);
  const SerialPortInfo* arm = Find(ports, "/ttySAC0");
  const SerialPortInfo* uart = Find(ports, "/ttyS1");
  ASSERT_NE(uart, nullptr);
  EXPECT_EQ(uart->Name, "COM2");
  if (arm != nullptr) {
    EXPECT_EQ(arm->Name.rfind("COM", 0), std::string::npos) << arm->Name;
  }
}

}  // namespace
