// The names Windows takes for its devices, whatever folder and extension they have.
#include "platform/device_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One name of a path: the device it stands for, or "" for a file's name.
TEST(DeviceNames, TheNamesWindowsKeepsForItsDevices) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"CON", "CON"},
      {"prn", "PRN"},
      {"Aux", "AUX"},
      {"NUL", "NUL"},
      {"NUL.txt", "NUL"},
      {"nul.tar.gz", "NUL"},
      {"com7.txt", "COM7"},
      {"COM1", "COM1"},
      {"com9", "COM9"},
      {"com0", "COM0"},
      {"LPT1", "LPT1"},
      {"lpt9.log", "LPT9"},
      {"COM\xC2\xB2", "COM\xC2\xB2"},      // COM²
      {"com\xC2\xB9.txt", "COM\xC2\xB9"},  // com¹.txt
      {"LPT\xC2\xB3", "LPT\xC2\xB3"},      // LPT³
      {"CON.", "CON"},                     // trailing dots and spaces are dropped
      {"con...", "CON"},
      {"NUL ", "NUL"},
      {"nul .txt", "NUL"},
      {"AUX:stream", "AUX"},
      {"CONIN$", "CONIN$"},
      {"conout$.txt", "CONOUT$"},
      // Names of files.
      {"COM10", ""},
      {"COM", ""},
      {"com7x.txt", ""},
      {"LPT", ""},
      {"CONSOLE", ""},
      {"nul_.txt", ""},
      {"_NUL", ""},
      {" NUL", ""},
      {"COM\xC2\xB4", ""},  // an acute accent is no digit
      {"COM\xC2\xB9\xC2\xB9", ""},
      {"report.txt", ""},
      {"", ""},
  };
  for (const auto& [name, device] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WindowsDeviceOfName(name).value_or(""), device);
  }
}

// A path: every one of its names, with either separator, and the device namespace.
TEST(DeviceNames, EveryNameOfAPathCounts) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"C:\\users\\me\\com7.txt", "COM7"},
      {"C:/users/me/COM7.TXT", "COM7"},
      {"reports\\nul\\r.txt", "NUL"},
      {"con\\r.txt", "CON"},
      {"C:lpt1", "LPT1"},  // a drive's current folder
      {"C:\\reports\\COM\xC2\xB2", "COM\xC2\xB2"},
      {"\\\\server\\share\\aux.log", "AUX"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},  // the device namespace names devices
      {"//./pipe/x", "//./pipe"},
      {"\\\\?\\GLOBALROOT\\Device\\Null", "\\\\?\\GLOBALROOT"},
      {"\\\\.\\C:\\reports\\nul.txt", "NUL"},  // ... and files on a drive
      // The system's own namespace, which Windows' calls take as it is.
      {"\\??\\pipe\\x", "\\??\\pipe"},
      {"\\??\\GLOBALROOT\\Device\\Null", "\\??\\GLOBALROOT"},
      {"\\??\\C:\\reports\\r.txt", ""},
      // Paths of files.
      {"\\\\?\\C:\\reports\\r.txt", ""},
      {"\\\\?\\UNC\\server\\share\\r.txt", ""},
      {"C:\\users\\me\\report.txt", ""},
      {"C:\\COM10\\r.txt", ""},
      {"..\\r.txt", ""},
      {"./r.txt", ""},
      {"r.txt", ""},
  };
  for (const auto& [path, device] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WindowsDeviceOfPath(path).value_or(""), device);
  }
  EXPECT_EQ(DeviceNameRefusal("COM7"),
            "COM7 is a device on Windows, with any extension and in any folder: not a file");
}

// On POSIX systems only what is at a name makes it a device, never the name (the Windows
// half is tried under Wine).
TEST(DeviceNames, TheNameAloneIsNoDeviceHere) {
  EXPECT_FALSE(SystemDeviceOfPath("C:\\users\\me\\com7.txt"));
  EXPECT_FALSE(SystemDeviceOfPath("reports/nul.txt"));
}

}  // namespace
