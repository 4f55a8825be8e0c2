// Who owns a file or folder on Windows, and who else may write a folder: from its security
// descriptor, against the account that runs the program. The administrators (the group
// Administrators, SYSTEM) count as the user's own, as root does on POSIX.
#pragma once

#include <string>

#include "platform/win32_lean.h"

// Whether the owner of the open `handle` is the user, Administrators or SYSTEM.
bool OwnerIsTrusted(HANDLE handle);
// Whether both are owned by one account.
bool SameOwner(HANDLE first, HANDLE second);
// Whether the folder's list of rights lets an account other than the user, Administrators and
// SYSTEM add, remove or rename names in it (or change its rights), or it has no list at all.
bool OthersMayWrite(HANDLE folder);

// Rights for a folder the program makes, as 0755 on POSIX: full control for the user, the
// administrators and SYSTEM, reading for the users; none inherited from the folder above.
class OwnFolderRights {
 public:
  OwnFolderRights();
  ~OwnFolderRights();
  OwnFolderRights(const OwnFolderRights&) = delete;
  OwnFolderRights& operator=(const OwnFolderRights&) = delete;
  // Null (the folder above's rights) when they could not be made.
  SECURITY_ATTRIBUTES* Attributes() { return Descriptor != nullptr ? &Security : nullptr; }

 private:
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  SECURITY_ATTRIBUTES Security{};
};
