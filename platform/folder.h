// A folder held open, for the files the program writes whole into it and the names it looks at
// there. Another user who may write the same folder (a shared folder, a world-writable cache
// base) can plant a link, a FIFO or a file of their own at any name; so nothing here follows a
// link below the folder, opens a FIFO or device, or writes through an existing name: a new
// file is created exclusively under a name nobody can predict and renamed over its target.
// Names are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_places.h"

// What a name in a folder is, looked at without following a link.
enum class NameKind { Nothing, File, Directory, Link, Other };

class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // The folder at `path`, as named: links on the way are followed, for the user named it.
  // False with the reason (without the path) when it is no folder or cannot be opened.
  static bool Open(const std::string& path, FolderHandle& folder, std::string& reason);
  // The folder that holds the last name of `path` ("." for a bare name), and that name.
  static bool OpenHolderOf(const std::string& path, FolderHandle& folder, std::string& name,
                           std::string& reason);
  // The folder that holds a file the program writes whole at `path`, and its last name: the
  // folder reached as OpenOrMake reaches one (no link on the way that another user may have
  // planted), nothing made, and the name one that takes the file (see TakesOutputAt).
  static bool OpenHolderOfOutput(const std::string& path, FolderHandle& folder, std::string& name,
                                 std::string& reason);
  // The folder at `path`, made when missing with the folders above it (0755: nobody else may
  // write what the program makes). Each name on the way is entered from the folder before it:
  // a link is followed, for the user named it, unless another user may have planted it (see
  // IsPlantedLink). False with the reason (naming the folder at fault) when not.
  static bool OpenOrMake(const std::string& path, FolderHandle& folder, std::string& reason);

  bool IsOpen() const;
  // The folder as it was reached: its path as named, then the names below it.
  const std::string& Path() const { return Shown; }
  // Where the folder lies now, links resolved: what another program is handed.
  std::string RealPath() const;
  // `name` in this folder, as a path for messages and for other programs.
  std::string PathOf(const std::string& name) const;

  // A folder of the user's alone below this one, made (0700) when missing: never one reached
  // through a link, owned by the user, closed to everyone else. False with the reason (naming
  // it) when it is anything else.
  bool OwnFolder(const std::string& name, FolderHandle& child, std::string& reason) const;

  // The folder `name` below this one, made when missing (0755, less what the user's umask
  // takes away): never one reached through a link. False with the reason (naming it) when it
  // is anything else or cannot be made.
  bool Subfolder(const std::string& name, FolderHandle& child, std::string& reason) const;

  // Whether only the user may change what the folder holds: it belongs to the user or to the
  // system's administrator (root; on Windows Administrators or SYSTEM), and nobody else may
  // write it (no write for group or others; on Windows no other account allowed to add or
  // remove names). A folder that someone else may change can have a link planted in it, or be
  // swapped for one, by that someone. False with the reason (naming the folder) when not.
  bool OnlyTheUserMayChange(std::string& reason) const;
  // Whether `name` is a link that another user may have planted, which the kernel's
  // protected_symlinks refuses to follow: in a folder that everyone may write and where only a
  // name's owner may remove it (sticky, as /tmp), a link owned by neither the user nor the
  // folder's owner. On Windows a reparse point owned by someone other than the user, the
  // administrators and the folder's owner, in a folder that others may write.
  bool IsPlantedLink(const std::string& name) const;

  // Whether a file written whole may replace what is at `name`: nothing or a regular file. The
  // rename would replace a device, a FIFO or a link itself, not write through it (a link's
  // target is named instead). False with the reason (without the name) when not.
  bool TakesOutputAt(const std::string& name, std::string& reason) const;

  NameKind KindOf(const std::string& name) const;
  // Which file `name` is, when it is a regular file (a link is not followed).
  std::optional<FileId> IdentityOf(const std::string& name) const;
  // The first `limit` bytes of the regular file `name`; false when it is no regular file (a
  // link, a FIFO: never opened) or cannot be read.
  bool ReadStart(const std::string& name, std::size_t limit, std::string& start) const;
  // Whether the user may write the existing file `name` where it stands (its own rights, not
  // the folder's: a file of another user's in a shared folder is not the user's to replace).
  bool UserMayWrite(const std::string& name) const;
  // The names in the folder, sorted by their bytes; false with the reason.
  bool Names(std::vector<std::string>& names, std::string& reason) const;
  // Removes the file (or link) `name`; false with the reason.
  bool Remove(const std::string& name, std::string& reason) const;
  // The folder's names as they are now written through to the disk, so that a file made in
  // it is still found there after a power cut. False with the system's reason.
  bool SyncNames(std::string& reason) const;

 private:
  friend class FileReplacement;
  friend class ReportInput;
  friend std::FILE* OpenReportForAppending(const FolderHandle& folder, const std::string& name,
                                           std::string& reason);
#ifdef _WIN32
  std::wstring Wide;  // the folder's path, with a separator at its end
  // The folder held open without letting anyone delete or rename it: nobody can swap it for
  // another while the program writes in it.
  void* Held = nullptr;
  // `name` below this folder held as `child`, when it is still a folder and no link.
  bool Hold(const std::string& name, FolderHandle& child, std::string& reason) const;
#else
  int Descriptor = -1;
#endif
  std::string Shown;
};

// A new file that replaces `name` in a folder once it is written whole. Create makes a file of
// its own beside the target (exclusively, under an unpredictable hidden name, no link
// followed); Commit checks that every byte reached it and renames it over the target in one
// step, so a reader sees the old file or the new one, never half of one. Without Commit the
// new file is removed and the target stays as it was. A run that was killed leaves its new
// file behind: Create removes such leftovers of `name` once they are old enough that no
// writer can still be at work on them (regular files of the user's, never through a link).
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False with the reason (naming the file) when the folder takes no new file.
  bool Create(const FolderHandle& folder, const std::string& name, std::string& reason);
  // Writes all of `bytes`; false (and nothing more is written) once a write failed.
  bool Write(const char* bytes, std::size_t count);
  // False with the reason (naming the file) when a write, the close or the rename failed.
  bool Commit(std::string& reason);
  void Abandon();

 private:
  // Removes `entry`, a hidden name of an earlier replacement, if it is a leftover.
  static void RemoveIfLeftOver(const FolderHandle& folder, const std::string& entry);
  static void RemoveLeftOversOf(const FolderHandle& folder, const std::string& name);

  // The system's half: each gives 0 or the system's error.
  // Creates `temporary` in `folder` exclusively, no link followed, and holds it open.
  int CreateHidden(const FolderHandle& folder, const std::string& temporary);
  // Whether a create failed with `error` only because the name was taken.
  static bool IsTaken(int error);
  bool IsHeld() const;
  int FlushToDisk();
  // Closes the file held (a full disk may show itself only here).
  int CloseHeld();
  int RenameOverTarget();
  static std::string ErrorWords(int error);

  const FolderHandle* Holder = nullptr;
  std::string Name;
  std::string Temporary;
  int Error = 0;
#ifdef _WIN32
  void* Handle = nullptr;
#else
  int Descriptor = -1;
#endif
};

// Whether `name` in `folder` is no place for a file the program writes: a name the system
// takes for a device (Windows' CON, COM7.txt, ...), or a device, FIFO or socket there (the
// rename would put a file in the device's place). True with the reason (without the name).
bool IsNoPlaceForAFile(const FolderHandle& folder, const std::string& name, std::string& reason);

// Whether a file can be made at `path` now: its folder exists and takes a new file (tried
// with a file of its own, created exclusively and removed again) and the name is no folder,
// no device (nor a name of one) and no FIFO or socket.
// False with the reason when not.
bool CanWriteFileAt(const std::string& path, std::string& reason);
