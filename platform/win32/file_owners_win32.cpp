/*
 * Answers who owns an open file or folder and who may change a folder, by reading its security
 * descriptor and comparing the account identifiers (SIDs) in it. What GetSecurityInfo finds points
 * into a descriptor that a local holder frees when the function returns. The user's own SID is
 * read once from the process token and serves both the ownership tests and the rights given to new
 * folders. Where an owner or a list of rights cannot be read, the answer is the cautious one.
 */
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/file_owners.h"

namespace {

// The user's own account, from the process's token (once: it does not change).
const std::vector<unsigned char>& UserSid() {
  // The lambda runs on the first call only. An empty result means the token could not be read:
  // IsTrusted then accepts only the administrators and SYSTEM, and OwnFolderRights makes no
  // descriptor.
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> bytes;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    // This call only asks for the size, since a SID's length varies; the next one fills the
    // buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
      const PSID found = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
      // The SID lies inside `user`, which ends with the lambda, so its bytes are copied out.
      bytes.assign(static_cast<unsigned char*>(found),
                   static_cast<unsigned char*>(found) + GetLengthSid(found));
    }
    CloseHandle(token);
    return bytes;
  }();
  return sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  unsigned char known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool IsTrusted(PSID sid) {
  const std::vector<unsigned char>& user = UserSid();
  if (!user.empty() && EqualSid(sid, const_cast<unsigned char*>(user.data()))) return true;
  return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid);
}

// The rights that let an account change what a folder holds, or who may.
constexpr ACCESS_MASK kChangingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                        DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

struct Descriptor {
  PSECURITY_DESCRIPTOR Security = nullptr;
  ~Descriptor() {
    if (Security != nullptr) LocalFree(Security);
  }
};

// The returned SID points into the descriptor in `held`, so it may be used only while `held`
// lives.
PSID OwnerOf(HANDLE handle, Descriptor& held) {
  PSID owner = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &held.Security) != ERROR_SUCCESS) {
    return nullptr;
  }
  return owner;
}

}  // namespace

bool OwnerIsTrusted(HANDLE handle) {
  Descriptor held;
  const PSID owner = OwnerOf(handle, held);
  return owner != nullptr && IsTrusted(owner);
}

bool SameOwner(HANDLE first, HANDLE second) {
  Descriptor one;
  Descriptor two;
  const PSID a = OwnerOf(first, one);
  const PSID b = OwnerOf(second, two);
  return a != nullptr && b != nullptr && EqualSid(a, b);
}

bool OthersMayWrite(HANDLE folder) {
  Descriptor held;
  PACL rights = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rights,
                      nullptr, &held.Security) != ERROR_SUCCESS) {
    return true;
  }
  // No list at all: everyone may do everything.
  if (rights == nullptr) return true;
  for (DWORD i = 0; i < rights->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(rights, i, &entry)) return true;
    // An entry that refuses rights is passed over, so it does not offset one that allows them.
    const auto* header = static_cast<ACE_HEADER*>(entry);
    // Rights only handed down to what is made inside do not apply to the folder itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    const PSID who = reinterpret_cast<PSID>(&allowed->SidStart);
    // Read and execute (FRFX) shares no bit with the mask and passes; FILE_ADD_FILE alone, for
    // another account, gives true. CREATOR OWNER and OWNER RIGHTS stand for the owner, whom
    // OwnerIsTrusted judges.
    if ((allowed->Mask & kChangingRights) != 0 && !IsTrusted(who) &&
        !IsWellKnown(who, WinCreatorOwnerSid) && !IsWellKnown(who, WinCreatorOwnerRightsSid)) {
      return true;
    }
  }
  return false;
}

OwnFolderRights::OwnFolderRights() {
  const std::vector<unsigned char>& user = UserSid();
  LPWSTR userText = nullptr;
  if (user.empty() || !ConvertSidToStringSidW(const_cast<unsigned char*>(user.data()), &userText)) {
    return;
  }
  // Protected (P): nothing inherited; each entry handed down to folders and files inside.
  const std::wstring rights = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") +
                              userText + L")(A;OICI;FRFX;;;BU)";
  LocalFree(userText);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1,
                                                            &Descriptor, nullptr)) {
    Descriptor = nullptr;
    return;
  }
  // Security points at the descriptor, so this object must outlive each use of Attributes().
  Security.nLength = sizeof Security;
  Security.lpSecurityDescriptor = Descriptor;
  Security.bInheritHandle = FALSE;
}

OwnFolderRights::~OwnFolderRights() {
  if (Descriptor != nullptr) LocalFree(Descriptor);
}
