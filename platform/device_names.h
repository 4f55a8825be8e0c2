// Names that stand for a device rather than a file. On Windows a name such as CON, NUL or
// COM7 is the device in every folder and with any extension ("C:\reports\com7.txt" is the port
// COM7), so a report, record, page or metrics file named so would go down a line or nowhere:
// such a name is refused before anything is opened. Names are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The device that one name of a path stands for on Windows, in capitals ("COM7", "NUL",
// "COM²"): CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 and COM¹²³ and LPT¹²³ (the
// superscript digits), in any case, with any extension or stream after a '.' or ':', with dots
// and spaces after them. Nothing for any other name.
std::optional<std::string> WindowsDeviceOfName(std::string_view name);

// The device a Windows path stands for: a reserved name (above) as any of its names, or a path
// into the device namespace (\\.\, \\?\ or \??\ not followed by a drive, UNC or a volume:
// \\.\COM12, \\.\pipe\x, \??\pipe\x). Both '\' and '/' separate names. Nothing for a path of a
// file.
std::optional<std::string> WindowsDeviceOfPath(std::string_view path);

// The device this system takes `path` for by its name alone: Windows' rule on Windows, none
// elsewhere (where only what is at the name tells; see the report's open).
std::optional<std::string> SystemDeviceOfPath(std::string_view path);

// Why such a name takes no file, without the name: "COM7 is a device on Windows, with any
// extension and in any folder: not a file".
std::string DeviceNameRefusal(const std::string& device);
