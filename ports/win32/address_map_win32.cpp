// clang-format off
#include "platform/win32_lean.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <filesystem>
#include <fstream>

#include "platform/win32_wide_text.h"
#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/win32/address_map.h"

std::string AddressMapFolder(bool make) {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) ||
      local == nullptr) {
    // The shell's contract asks for the buffer to be freed even when the call fails; freeing a
    // null pointer does nothing.
    CoTaskMemFree(local);
    return {};
  }
  const std::wstring program = std::wstring(local) + L"\\Quorvane";
  CoTaskMemFree(local);
  const std::wstring ports = program + L"\\ports";
  if (make) {
    // CreateDirectoryW makes one level at a time, so the parent comes first. The results are not
    // looked at: the call also fails when the folder already exists.
    CreateDirectoryW(program.c_str(), nullptr);
    CreateDirectoryW(ports.c_str(), nullptr);
  }
  return Utf8FromWide(ports);
}

std::string AddressMapFile(int number) {
  const std::string folder = AddressMapFolder(false);
  // Not "com<n>": Windows keeps COM1 to COM9, with any extension, for its devices.
  return folder.empty() ? folder : folder + "\\address-of-com" + std::to_string(number);
}

// The mapping is the file's first line, less trailing spaces and carriage returns. A file that is
// absent, empty or holds text without an address's form counts as no mapping.
std::optional<std::string> AddressOfComNumber(int number) {
  const std::string file = AddressMapFile(number);
  if (file.empty()) return std::nullopt;
  std::ifstream in(std::filesystem::path(WideFromUtf8(file)), std::ios::binary);
  std::string address;
  if (!in || !std::getline(in, address)) return std::nullopt;
  while (!address.empty() && (address.back() == '\r' || address.back() == ' ')) address.pop_back();
  if (!LooksLikeNetworkAddress(address)) return std::nullopt;
  return address;
}
