// The files in a folder and its sub-folders, for reading many reports at once: every file a
// name leads to (symbolic links followed), sub-folders entered in the order of their names, and
// what led nowhere or could not be listed. A folder already entered (through a link back up,
// say) is passed over, so that a loop of links ends. Names are UTF-8, sorted by their bytes, so
// that the order is the same on every system.
#pragma once

#include <string>
#include <vector>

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
