// The walk on Windows: the standard library's folder listing; a file is opened again by its
// whole path.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/file_places.h"
#include "platform/folder_walk.h"
#include "platform/win32/found_folder.h"

namespace fs = std::filesystem;

namespace {

// Walks a tree depth first and appends what it finds to the caller's list. Enter lists one folder
// and hands each name to Look, which calls Enter again for a folder.
class Walk {
 public:
  explicit Walk(std::vector<FolderEntry>& found) : Found(found) {}

  void Enter(const fs::path& folder, const std::string& shown, const std::string& relative) {
    std::error_code error;
    // The canonical path is the same by whichever link the folder was reached, so Entered can stop
    // a loop. When it cannot be had, the listing below is still tried and reports its own error.
    const fs::path real = fs::canonical(folder, error);
    // A folder seen before: a link round a loop, or two links to one folder.
    if (!error && !Entered.insert(real).second) return;
    std::vector<std::pair<std::string, fs::path>> names;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
      names.emplace_back(Utf8OfPath(listing->path().filename()), listing->path());
    }
    // An error in the middle of the listing drops the names gathered so far: the folder gives one
    // Unreadable entry and none of its files.
    if (error) {
      Add(FolderEntry::Kind::Unreadable, shown, relative, error.message());
      return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, path] : names) {
      // From a start at "logs", the file b.txt in its folder a has the relative name "a/b.txt"; at
      // the top, where `relative` is empty, the name stands alone.
      Look(path, Joined(shown, name), relative.empty() ? name : relative + "/" + name);
    }
  }

 private:
  // The system's own separator between the folder as named and the names below it.
  static std::string Joined(const std::string& folder, const std::string& name) {
    return Utf8OfPath(PathFromUtf8(folder) / PathFromUtf8(name));
  }

  void Look(const fs::path& path, const std::string& shown, const std::string& relative) {
    std::error_code error;
    // This follows links, so a link to a folder is entered and one to a file counts as a file. A
    // missing target may come with an error set as well, so it is tested first.
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
      Add(FolderEntry::Kind::Dangling, shown, relative, "a link that leads nowhere");
      return;
    }
    if (error) {
      Add(FolderEntry::Kind::Unreadable, shown, relative, error.message());
      return;
    }
    if (fs::is_directory(status)) {
      Enter(path, shown, relative);
    } else if (fs::is_regular_file(status)) {
      FolderEntry& file = Add(FolderEntry::Kind::File, shown, relative, {});
      file.Id = IdentityOf(shown);
      file.Holder = std::make_shared<FoundFolder>();
      file.Name = shown;
    } else {
      Add(FolderEntry::Kind::NotAFile, shown, relative, "not a regular file");
    }
  }

  // The reference is good only until the next Add, which may move the vector's entries.
  FolderEntry& Add(FolderEntry::Kind kind, const std::string& shown, const std::string& relative,
                   std::string reason) {
    FolderEntry entry;
    entry.What = kind;
    entry.Path = shown;
    entry.Relative = relative;
    entry.Reason = std::move(reason);
    Found.push_back(std::move(entry));
    return Found.back();
  }

  std::vector<FolderEntry>& Found;
  std::set<fs::path> Entered;
};

}  // namespace

std::vector<FolderEntry> FilesBelow(const std::string& folder) {
  std::vector<FolderEntry> found;
  Walk(found).Enter(PathFromUtf8(folder), folder, "");
  return found;
}
