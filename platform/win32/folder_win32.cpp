// Folders on Windows: a folder is its path, and each name in it is reached without following a
// reparse point (a symbolic link or junction): what is planted at a name is never opened as
// the file the program wants.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/device_names.h"
#include "platform/folder.h"
#include "platform/unpredictable_name.h"
#include "platform/win32/file_owners.h"
#include "platform/win32_wide_text.h"
#include "text/quoted_name.h"

namespace {

// Gives the system's text for an error code in a form that can end one of the reasons below:
// "Access is denied." with its line break comes out as "Access is denied". A code the system has
// no text for becomes "error " and its number.
std::string Words(DWORD error) {
  wchar_t text[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, 512, nullptr);
  std::string words =
      length > 0 ? Utf8FromWide(std::wstring(text, length)) : "error " + std::to_string(error);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words;
}

// An empty name counts as well: it is what remains after the last separator of a path such as
// "logs\".
bool IsDotName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// For a link these are the attributes of the link itself, not of what it leads to, so callers can
// test for a reparse point.
DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// The folder held open for as long as the program works in it. Without FILE_SHARE_DELETE
// nobody can delete or rename it meanwhile; where another program already holds it for that,
// it is held all the same, only not pinned.
HANDLE HoldFolder(const std::wstring& path) {
  // READ_CONTROL lets the owner and the list of rights be read from the held handle later, as
  // OnlyTheUserMayChange and IsPlantedLink do.
  const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE held = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    held = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  // Null is the one value for "not held" that Release and the checks of Held know. The last error
  // is still that of CreateFileW, and callers read it for their reason.
  return held == INVALID_HANDLE_VALUE ? nullptr : held;
}

// Nulls the caller's own pointer, so a second release does nothing.
void Release(void*& held) {
  if (held != nullptr) CloseHandle(static_cast<HANDLE>(held));
  held = nullptr;
}

// Makes the folders of `path` that are missing, from the top down, with the program's own
// rights.
bool MakeMissing(const std::filesystem::path& path, SECURITY_ATTRIBUTES* rights,
                 std::string& reason) {
  std::error_code error;
  // symlink_status looks at the entry itself, so a link that leads nowhere counts as present. If
  // the look fails, the path counts as missing and the attempt to make it below supplies the
  // reason.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return true;
  const std::filesystem::path above = path.parent_path();
  // With only "a" present, "a\b\c" goes up to "a", then makes "b" and after it "c". The climb ends
  // at an empty parent (a relative path) or at a root, which is its own parent.
  if (!above.empty() && above != path && !MakeMissing(above, rights, reason)) return false;
  // Another program may make the folder between the look and this call; that is as good as having
  // made it here. The rights apply only to folders made by this call.
  if (!CreateDirectoryW(path.c_str(), rights) && GetLastError() != ERROR_ALREADY_EXISTS) {
    reason = "cannot make " + QuotedName(Utf8OfPath(path)) + ": " + Words(GetLastError());
    return false;
  }
  return true;
}

}  // namespace

FolderHandle::~FolderHandle() { Release(Held); }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : Wide(std::move(other.Wide)), Held(other.Held), Shown(std::move(other.Shown)) {
  // The handle has one owner at a time: without this both objects would close it. Wide is cleared
  // too because IsOpen goes by it.
  other.Held = nullptr;
  other.Wide.clear();
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  // On self-assignment the release below would close the very handle that is to be kept.
  if (this != &other) {
    Release(Held);
    Wide = std::move(other.Wide);
    Held = other.Held;
    Shown = std::move(other.Shown);
    other.Held = nullptr;
    other.Wide.clear();
  }
  return *this;
}

// Changes `folder` only once everything has succeeded; after a failure it still holds what it held
// before. A link to a folder passes, since it carries the directory attribute as well; OpenOrMake
// and OpenHolderOfOutput judge links themselves.
bool FolderHandle::Open(const std::string& path, FolderHandle& folder, std::string& reason) {
  std::wstring wide = WideFromUtf8(path.empty() ? "." : path);
  const DWORD attributes = AttributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = Words(GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    reason = "not a folder";
    return false;
  }
  HANDLE held = HoldFolder(wide);
  if (held == nullptr) {
    reason = Words(GetLastError());
    return false;
  }
  // Wide ends in a separator from here on, and the other methods rely on it: they reach an entry
  // by simply appending its name.
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  folder = FolderHandle();
  folder.Wide = wide;
  folder.Held = held;
  // Kept as the caller wrote it, for messages and for PathOf.
  folder.Shown = path;
  return true;
}

// Splits the path at its last separator of either kind, opens the part before it and hands back
// the rest as `name`. Whether anything exists at that name is not looked at.
bool FolderHandle::OpenHolderOf(const std::string& path, FolderHandle& folder, std::string& name,
                                std::string& reason) {
  const std::size_t slash = path.find_last_of("/\\");
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (IsDotName(name)) {
    reason = "a folder, not a file";
    return false;
  }
  // The separator stays where the folder is a root: "C:\log.txt" gives "C:\", because "C:" alone
  // would mean the current folder of that drive, and "\log.txt" gives "\". Otherwise it goes:
  // "out\log.txt" gives "out".
  const std::string holder =
      slash == std::string::npos
          ? "."
          : path.substr(0, slash == 0 || path[slash - 1] == ':' ? slash + 1 : slash);
  if (!Open(holder, folder, reason)) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
      reason = "its folder does not exist";
    }
    return false;
  }
  // For a bare file name Shown is emptied, so that PathOf gives "log.txt" and not ".\log.txt".
  // OpenHolderOfOutput also takes the empty text as the sign that no folder was named.
  folder.Shown = slash == std::string::npos ? "" : holder;
  return true;
}

bool FolderHandle::OpenOrMake(const std::string& path, FolderHandle& folder, std::string& reason) {
  // Has to live until MakeMissing returns: Attributes points into this object.
  OwnFolderRights rights;
  if (!MakeMissing(PathFromUtf8(path.empty() ? "." : path), rights.Attributes(), reason)) {
    return false;
  }
  FolderHandle holder;
  std::string name;
  std::string ignored;
  // Looked at after the making, so that it judges what stands at the name now, including an entry
  // that was there before and that MakeMissing left alone.
  if (FolderHandle::OpenHolderOf(path, holder, name, ignored) && holder.IsPlantedLink(name)) {
    reason = QuotedName(path) +
             " is a link of another user's in a folder that others may write: it is not followed";
    return false;
  }
  return Open(path, folder, reason);
}

// `folder` and `name` may already be filled in when a later check refuses the path, so only the
// result says whether they may be used.
bool FolderHandle::OpenHolderOfOutput(const std::string& path, FolderHandle& folder,
                                      std::string& name, std::string& reason) {
  // A device's name in any folder of the path, before anything is opened.
  if (const std::optional<std::string> device = SystemDeviceOfPath(path)) {
    reason = DeviceNameRefusal(*device);
    return false;
  }
  if (!OpenHolderOf(path, folder, name, reason)) return false;
  // The holder itself, as OpenOrMake looks at a folder: not a link planted in the folder above.
  const std::string holder = folder.Shown;
  FolderHandle above;
  std::string last;
  std::string ignored;
  // For "a\b\out.bin" the holder is "a\b", `above` becomes "a" and `last` becomes "b", which is
  // the name examined. The current folder, when no folder was named, is not examined.
  if (!holder.empty() && OpenHolderOf(holder, above, last, ignored) && above.IsPlantedLink(last)) {
    reason = QuotedName(holder) +
             " is a link of another user's in a folder that others may write: it is not followed";
    return false;
  }
  return folder.TakesOutputAt(name, reason);
}

// Asks the held handle and not the path, so the answer is about the very folder that is open.
bool FolderHandle::OnlyTheUserMayChange(std::string& reason) const {
  // A file named without a folder lies in the current one.
  const std::string named = QuotedName(Shown.empty() ? "." : Shown);
  const HANDLE held = static_cast<HANDLE>(Held);
  if (held == nullptr) {
    reason = named + " is not held open";
    return false;
  }
  // An owner can change the list of rights whatever it says, so another user's folder is refused
  // even where the list lets nobody else write.
  if (!OwnerIsTrusted(held)) {
    reason = named + " belongs to another user";
    return false;
  }
  if (OthersMayWrite(held)) {
    reason = named + " may be written by other users";
    return false;
  }
  return true;
}

bool FolderHandle::IsPlantedLink(const std::string& name) const {
  // Anything but a link, and any name in a folder that is not held, is answered with false.
  if (KindOf(name) != NameKind::Link || Held == nullptr) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself; without it the owner read below would be
  // that of its target.
  HANDLE link =
      CreateFileW((Wide + WideFromUtf8(name)).c_str(), READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A link whose owner cannot even be read is nobody's to trust.
  if (link == INVALID_HANDLE_VALUE) return true;
  const HANDLE held = static_cast<HANDLE>(Held);
  // All three must hold. In a folder that others cannot write nobody else could have put the link
  // there, and a link of the folder's own owner gives that owner no power over the folder that was
  // not there already.
  const bool planted = OthersMayWrite(held) && !OwnerIsTrusted(link) && !SameOwner(link, held);
  CloseHandle(link);
  return planted;
}

// Goes by Wide, which is empty in a new handle and in one that was moved from.
bool FolderHandle::IsOpen() const { return !Wide.empty(); }

// Completes the path from the current folder and resolves "." and ".." as text; links in it are
// not resolved. Falls back to Shown if that fails or does not fit.
std::string FolderHandle::RealPath() const {
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(Wide.c_str(), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return Shown;
  // Trailing separators are dropped down to three characters, so "C:\data\" becomes "C:\data"
  // while "C:\" stays whole.
  std::wstring path(full, length);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return Utf8FromWide(path);
}

// A path for people to read, built from Shown; files are opened through Wide. "logs" and "a.txt"
// give "logs\a.txt", and "C:\" gets no second separator.
std::string FolderHandle::PathOf(const std::string& name) const {
  if (Shown.empty()) return name;
  const char last = Shown.back();
  return last == '/' || last == '\\' ? Shown + name : Shown + "\\" + name;
}

bool FolderHandle::OwnFolder(const std::string& name, FolderHandle& child,
                             std::string& reason) const {
  const std::string shown = QuotedName(PathOf(name));
  const std::wstring wide = Wide + WideFromUtf8(name);
  // The null gives a new folder the rights it inherits from this one, where Subfolder sets its
  // own.
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    reason = "cannot make " + shown + ": " + Words(GetLastError());
    return false;
  }
  // ERROR_ALREADY_EXISTS is also the answer when a file has the name, so the attributes have to
  // tell the two apart.
  const DWORD attributes = AttributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    reason = shown + " is not a folder";
    return false;
  }
  // The user's profile is the user's alone; a link there would lead out of it.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = shown + " is a symbolic link, not a folder of this user's own";
    return false;
  }
  return Hold(name, child, reason);
}

bool FolderHandle::Subfolder(const std::string& name, FolderHandle& child,
                             std::string& reason) const {
  const std::string shown = QuotedName(PathOf(name));
  // With a separator or a colon the name could lead somewhere other than directly below this
  // folder, as "a\b" or "D:x" would.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos) {
    reason = shown + " is not a name of a folder below " + QuotedName(Shown);
    return false;
  }
  const std::wstring wide = Wide + WideFromUtf8(name);
  OwnFolderRights rights;
  if (!CreateDirectoryW(wide.c_str(), rights.Attributes()) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    reason = "cannot make " + shown + ": " + Words(GetLastError());
    return false;
  }
  const DWORD attributes = AttributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    reason = shown + " is not a folder";
    return false;
  }
  // A link to a folder carries the directory attribute too and gets past the check above, so it
  // has to be caught here.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = shown + " is a symbolic link, not a folder";
    return false;
  }
  return Hold(name, child, reason);
}

// The last step of OwnFolder and Subfolder. `child` must not be the object the call is made on: it
// is emptied before PathOf reads this folder's Shown.
bool FolderHandle::Hold(const std::string& name, FolderHandle& child, std::string& reason) const {
  const std::wstring wide = Wide + WideFromUtf8(name);
  const std::string shown = QuotedName(PathOf(name));
  HANDLE held = HoldFolder(wide);
  if (held == nullptr) {
    reason = shown + ": " + Words(GetLastError());
    return false;
  }
  // Still no link: what was looked at is what is held.
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(held, &facts) ||
      (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(held);
    reason = shown + " is a symbolic link, not a folder";
    return false;
  }
  child = FolderHandle();
  child.Wide = wide + L"\\";
  child.Held = held;
  child.Shown = PathOf(name);
  return true;
}

// An answer for this moment only; the entry may change before it is opened.
NameKind FolderHandle::KindOf(const std::string& name) const {
  const DWORD attributes = AttributesOf(Wide + WideFromUtf8(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only these two errors mean that the name is free. After any other, such as a denied access,
    // something may be there, so it must not pass for nothing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::Nothing
                                                                          : NameKind::Other;
  }
  // Comes before the directory test because a link to a folder has both attributes.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NameKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return NameKind::Other;
  return NameKind::File;
}

std::optional<FileId> FolderHandle::IdentityOf(const std::string& name) const {
  if (KindOf(name) != NameKind::File) return std::nullopt;
  return ::IdentityOf(Utf8FromWide(Wide) + name);
}

// Reads at most `limit` bytes from the beginning. A shorter file is no failure: with a limit of 16
// and a file of 10 bytes the second read gets 0, the loop ends and `start` is cut to 10.
bool FolderHandle::ReadStart(const std::string& name, std::size_t limit, std::string& start) const {
  if (KindOf(name) != NameKind::File) return false;
  // If a link takes the name after KindOf has looked, this flag opens the link and not its target.
  HANDLE file = CreateFileW((Wide + WideFromUtf8(name)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Pipes and character devices are not read at all, since a read there could wait for data
  // without end.
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  start.assign(disk ? limit : 0, '\0');
  std::size_t got = 0;
  while (disk && got < limit) {
    DWORD n = 0;
    if (!ReadFile(file, start.data() + got, static_cast<DWORD>(limit - got), &n, nullptr) ||
        n == 0) {
      break;
    }
    got += n;
  }
  CloseHandle(file);
  start.resize(got);
  return disk;
}

// Lets the system decide by opening the file for writing and closing it again; OPEN_EXISTING
// leaves the contents alone. The answer is also false while another program holds the file without
// sharing it for writing.
bool FolderHandle::UserMayWrite(const std::string& name) const {
  if (KindOf(name) != NameKind::File) return false;
  HANDLE file = CreateFileW((Wide + WideFromUtf8(name)).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool FolderHandle::Names(std::vector<std::string>& names, std::string& reason) const {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((Wide + L"*").c_str(), &found);
  names.clear();
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has not even a "." entry, so finding nothing there means an empty
    // list and not a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    reason = Words(GetLastError());
    return false;
  }
  do {
    const std::string name = Utf8FromWide(found.cFileName);
    if (!IsDotName(name)) names.push_back(name);
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which may set another error. ERROR_NO_MORE_FILES is the normal end;
  // anything else means the list is incomplete.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    reason = Words(error);
    return false;
  }
  // The system's order depends on the file system; sorted names give the same order everywhere.
  std::sort(names.begin(), names.end());
  return true;
}

// For a symbolic link to a file this deletes the link and leaves its target. Folders are not
// removed.
bool FolderHandle::Remove(const std::string& name, std::string& reason) const {
  if (DeleteFileW((Wide + WideFromUtf8(name)).c_str())) return true;
  reason = QuotedName(PathOf(name)) + ": " + Words(GetLastError());
  return false;
}

// Opens the folder anew because the handle in Held has no right that a flush would accept.
bool FolderHandle::SyncNames(std::string& reason) const {
  // The right to add a file to the folder is what a flush of it asks for.
  HANDLE folder = CreateFileW(Wide.c_str(), FILE_ADD_FILE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    // A folder the user may not add to holds no entry of the user's making that is not yet
    // on the disk; on NTFS the file's own flush has written the log that holds its entry.
    if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    reason = QuotedName(Shown) + ": " + Words(GetLastError());
    return false;
  }
  const bool flushed = FlushFileBuffers(folder) != 0;
  // Has to be read before CloseHandle can change it; it counts only if the flush failed.
  const DWORD error = GetLastError();
  CloseHandle(folder);
  // A file system that flushes no folder keeps its names with the files' own flushes.
  if (flushed || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return true;
  reason = QuotedName(Shown) + ": " + Words(error);
  return false;
}

// Returns 0 or the system's error code. The share mode of 0 keeps everyone else from opening or
// deleting the file while it is written.
int FileReplacement::CreateHidden(const FolderHandle& folder, const std::string& temporary) {
  // CREATE_NEW fails on anything at the name, a link included: nothing planted is opened.
  HANDLE file = CreateFileW((folder.Wide + WideFromUtf8(temporary)).c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  Handle = file;
  return 0;
}

// Tells a name already in use from the other failures of CreateHidden.
bool FileReplacement::IsTaken(int error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool FileReplacement::Write(const char* bytes, std::size_t count) {
  // The first error stays in Error: later calls write nothing and return false, so a file with a
  // gap cannot pass for complete.
  while (Error == 0 && count > 0) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three calls.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 30));
    if (!WriteFile(static_cast<HANDLE>(Handle), bytes, piece, &n, nullptr) || n == 0) {
      // A write of 0 bytes may leave no error code; Error must still not be 0, or the failure
      // would look like success.
      Error = static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT);
      break;
    }
    bytes += n;
    count -= n;
  }
  return Error == 0;
}

bool FileReplacement::IsHeld() const { return Handle != nullptr; }

// Needs the file still held, so it comes before CloseHeld.
int FileReplacement::FlushToDisk() {
  return FlushFileBuffers(static_cast<HANDLE>(Handle)) ? 0 : static_cast<int>(GetLastError());
}

int FileReplacement::CloseHeld() {
  const bool closed = CloseHandle(static_cast<HANDLE>(Handle));
  const int error = static_cast<int>(GetLastError());
  // Cleared even when closing failed, so that Abandon does not close the same handle again.
  Handle = nullptr;
  return closed ? 0 : error;
}

// Comes after CloseHeld: the file was opened without sharing, and while it is held the system
// refuses to rename it. Both names lie in one folder, so the contents are not copied.
int FileReplacement::RenameOverTarget() {
  return MoveFileExW((Holder->Wide + WideFromUtf8(Temporary)).c_str(),
                     (Holder->Wide + WideFromUtf8(Name)).c_str(),
                     // Returns once the rename is on the disk, as the POSIX half syncs the
                     // folder's names after it.
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : static_cast<int>(GetLastError());
}

std::string FileReplacement::ErrorWords(int error) { return Words(static_cast<DWORD>(error)); }

void FileReplacement::Abandon() {
  // Closed before the delete, which would fail on a file still held without sharing.
  if (Handle != nullptr) CloseHandle(static_cast<HANDLE>(Handle));
  Handle = nullptr;
  if (Holder != nullptr && !Temporary.empty()) {
    DeleteFileW((Holder->Wide + WideFromUtf8(Temporary)).c_str());
  }
  // With both cleared a second call does nothing. Holder is only pointed to, not owned, so the
  // folder must outlive its use here.
  Temporary.clear();
  Holder = nullptr;
}

void FileReplacement::RemoveIfLeftOver(const FolderHandle& folder, const std::string& entry) {
  const std::wstring path = folder.Wide + WideFromUtf8(entry);
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  // Only a plain file may go: a folder, link or device at the name is left alone, as is one whose
  // facts cannot be read.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts) ||
      (facts.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Joins the two 32-bit halves into one number that can be subtracted: high 1 and low 5 give
  // 4294967301.
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // File times count 100 ns.
  const unsigned long long age = ticks(now) - ticks(facts.ftLastWriteTime);
  // A last write later than now would make the unsigned difference wrap to a huge age, so that
  // case is tested first and the file stays. Otherwise the age is cut to whole seconds: 25,000,000
  // ticks count as 2, and the file goes only if that is above the limit.
  if (ticks(now) < ticks(facts.ftLastWriteTime) ||
      age / 10'000'000ull <= static_cast<unsigned long long>(kLeftOverAgeSeconds)) {
    return;
  }
  // A writer at work holds its file without sharing it: the delete then fails and it stays.
  DeleteFileW(path.c_str());
}
