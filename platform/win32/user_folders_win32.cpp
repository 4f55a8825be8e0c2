// The user's cache on Windows: a folder of the program's in the user's local application data
// (not the roaming profile: these files are made again whenever they are needed).
// clang-format off
#include "platform/win32_lean.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/user_folders.h"
#include "platform/win32/wide_text.h"

bool UserCacheFolder(std::string& folder, std::string& reason) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(found) || local == nullptr) {
    CoTaskMemFree(local);
    reason = "the user's local application data folder is unknown";
    return false;
  }
  const std::wstring wide = std::wstring(local) + L"\\Quorvane";
  CoTaskMemFree(local);
  // The folder inherits the profile's permissions, which are the user's alone.
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    reason =
        "cannot make " + Utf8FromWide(wide) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    reason = Utf8FromWide(wide) + " is not a folder";
    return false;
  }
  folder = Utf8FromWide(wide);
  return true;
}
