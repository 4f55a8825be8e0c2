// The user's cache on Windows: a folder of the program's in the user's local application data
// (not the roaming profile: these files are made again whenever they are needed).
// clang-format off
#include "platform/win32_lean.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/user_folders.h"
#include "platform/win32_wide_text.h"

bool UserCacheFolder(FolderHandle& folder, std::string& reason) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(found) || local == nullptr) {
    CoTaskMemFree(local);
    reason = "the user's local application data folder is unknown";
    return false;
  }
  const std::string base = Utf8FromWide(local);
  CoTaskMemFree(local);
  // The folder inherits the profile's permissions, which are the user's alone.
  FolderHandle profile;
  if (!FolderHandle::Open(base, profile, reason)) {
    reason = base + ": " + reason;
    return false;
  }
  return profile.OwnFolder("Quorvane", folder, reason);
}
