// The words for ports: what a device's own strings become in the list and in its JSON.
#include "app/port_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/posix/port_list.h"
#include "tests/support/fake_sysfs.h"
#include "text/quoted_name.h"

namespace {

std::vector<SerialPortInfo> List(const FakeSystem& system) {
  return ListSerialPortsIn({system.Sys().string(), system.Dev().string(), system.Ports().string()});
}

// A device says what its maker made it say: a product string that would clear the screen and
// retitle the terminal, one that pretends to be more of the list, a serial number with a tab.
// The line shows each whole and quoted, with no control byte left; the JSON escapes them.
TEST(HostileDevice, StringsAreQuotedInTheListAndEscapedInItsJson) {
  FakeSystem system;
  const std::string maker = "Evil\x1b[2J\x1b]0;owned\x07 Inc";
  const std::string product = "FT232R, 0403:6001, serial REAL";
  const std::string serial = "A1\tB2";
  system.AddUsb("ttyUSB0", {"0403", "6001", maker, product, serial, "1-2", "ftdi_sio", ""});
  const auto ports = List(system);
  ASSERT_EQ(ports.size(), 1u);
  const std::string line = DescribePort(ports.front());
  EXPECT_EQ(line.find_first_of("\x1b\x07\t\n"), std::string::npos) << line;
  EXPECT_EQ(line.rfind("'" + product + "', 0403:6001, ", 0), 0u) << line;
  EXPECT_NE(line.find(QuotedName(maker)), std::string::npos) << line;
  EXPECT_NE(line.find("serial " + QuotedName(serial)), std::string::npos) << line;
  for (const std::string& row : PortTableLines(ports, true)) {
    EXPECT_EQ(row.find_first_of("\x1b\x07\t\n"), std::string::npos) << row;
  }

  const std::string json = PortsJson(ports);
  EXPECT_EQ(json.find_first_of("\x1b\x07\t"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("manufacturer": "Evil\u001b[2J\u001b]0;owned\u0007 Inc")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("serialNumber": "A1\tB2")"), std::string::npos) << json;
}

}  // namespace
