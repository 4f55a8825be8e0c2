// The files in a folder and its sub-folders, for reading many reports at once: every file a
// name leads to (symbolic links followed), sub-folders entered in the order of their names, and
// what led nowhere or could not be listed. A folder already entered (through a link back up,
// say) is passed over, so that a loop of links ends. Names are UTF-8, sorted by their bytes, so
// that the order is the same on every system.
//
// Each file is opened again where the walk found it, relative to its folder, never by its
// whole path: a path of thousands of nested folders is too long for the system, and work per
// file and memory stay proportional to what was found, however deep it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_places.h"

// Where the walk found a file: its folder, held so that it can be opened again (inside the
// platform layer).
class FoundFolder;

struct FolderEntry {
  enum class Kind {
    File,        // a regular file, or a link to one
    Dangling,    // a link that leads nowhere
    NotAFile,    // a device, a FIFO, a socket
    Unreadable,  // a folder that cannot be listed, a name that cannot be looked at
  };
  Kind What = Kind::File;
  std::string Path;      // the folder as named, then the names below it
  std::string Relative;  // below the folder, '/' between the names
  std::string Reason;    // for Unreadable: the system's words
  // Of a file: which file it is, and where to open it (ReportInput).
  std::optional<FileId> Id;
  std::shared_ptr<FoundFolder> Holder;
  std::string Name;
};

// Every entry below `folder` that is no folder, in the order of the names (a sub-folder's
// entries where its name falls).
std::vector<FolderEntry> FilesBelow(const std::string& folder);

// True when `path` names a folder, or a regular file (links to them included).
bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);

// True when `inner` is `outer` or lies below it, where they lie (links and ".." resolved; a
// path that does not exist yet by the part of it that does).
bool LiesWithin(const std::string& inner, const std::string& outer);
