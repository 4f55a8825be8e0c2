// What the folders of both systems share: the unpredictable names, the leftovers of runs that
// were killed, and the write check.
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/device_names.h"
#include "platform/folder.h"
#include "platform/unpredictable_name.h"
#include "text/quoted_name.h"

namespace {

constexpr const char* kNotARegularFile =
    "not a regular file (a device, a FIFO or a socket): it is not replaced";

// Unpredictable names tried for a new file before its folder is taken to refuse one.
constexpr int kHiddenNameTries = 100;

// A file name takes 255 bytes on every system the program runs on.
constexpr std::size_t kLongestKeptName = 200;

// Cut at a character's start, so that the name stays UTF-8 (Windows names are UTF-16).
std::string Cut(const std::string& name) {
  if (name.size() <= kLongestKeptName) return name;
  std::size_t end = kLongestKeptName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kPartialEnd = ".partial";

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The hidden names of earlier replacements, found by one listing of each folder in which a
// file is replaced (a folder of a thousand pages is listed once, not once a page), by the
// name they were to replace.
class LeftOvers {
 public:
  std::vector<std::string> Of(const FolderHandle& folder, const std::string& name) {
    const std::string place = folder.RealPath();
    const std::lock_guard<std::mutex> hold(Lock);
    if (Listed.insert(place).second) List(folder, place);
    const auto found = Found.find({place, KeptPartOf(name)});
    if (found == Found.end()) return {};
    std::vector<std::string> entries = std::move(found->second);
    Found.erase(found);
    return entries;
  }

 private:
  void List(const FolderHandle& folder, const std::string& place) {
    std::vector<std::string> names;
    std::string reason;
    if (!folder.Names(names, reason)) return;
    for (const std::string& entry : names) {
      if (const std::optional<std::string> hidden = NameHiddenIn(entry)) {
        Found[{place, *hidden}].push_back(entry);
      }
    }
  }

  std::mutex Lock;
  std::set<std::string> Listed;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> Found;
};

}  // namespace

std::string KeptPartOf(const std::string& name) { return Cut(name); }

std::optional<std::string> NameHiddenIn(const std::string& entry) {
  const std::size_t least = 1 + 1 + 1 + kRandomDigits + kPartialEnd.size();
  if (entry.size() < least || entry[0] != '.' ||
      entry.compare(entry.size() - kPartialEnd.size(), kPartialEnd.size(), kPartialEnd) != 0) {
    return std::nullopt;
  }
  const std::size_t digits = entry.size() - kPartialEnd.size() - kRandomDigits;
  if (entry[digits - 1] != '.') return std::nullopt;
  for (std::size_t at = digits; at < digits + kRandomDigits; ++at) {
    if (!IsLowerHex(entry[at])) return std::nullopt;
  }
  return entry.substr(1, digits - 2);
}

void FileReplacement::RemoveLeftOversOf(const FolderHandle& folder, const std::string& name) {
  static LeftOvers leftOvers;
  for (const std::string& entry : leftOvers.Of(folder, name)) RemoveIfLeftOver(folder, entry);
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Create(const FolderHandle& folder, const std::string& name,
                             std::string& reason) {
  Abandon();
  // A device takes no file: what is written there would go to the device, or the rename put a
  // file in its node's place (a record named /dev/null).
  std::string why;
  if (IsNoPlaceForAFile(folder, name, why)) {
    reason = QuotedName(folder.PathOf(name)) + ": " + why;
    return false;
  }
  RemoveLeftOversOf(folder, name);
  Holder = &folder;
  Name = name;
  Error = 0;
  int error = 0;
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    const std::string temporary = HiddenNameBeside(name);
    error = CreateHidden(folder, temporary);
    if (error == 0) {
      Temporary = temporary;
      return true;
    }
    if (!IsTaken(error)) break;
  }
  reason = QuotedName(folder.PathOf(name)) + ": " + ErrorWords(error);
  Holder = nullptr;
  return false;
}

bool FileReplacement::Commit(std::string& reason) {
  if (Holder == nullptr || !IsHeld()) {
    reason = QuotedName(Name) + ": not open";
    return false;
  }
  const std::string shown = QuotedName(Holder->PathOf(Name));
  // On the disk before it takes the target's place: a crash after the rename must not leave
  // an empty file where the old one was.
  if (Error == 0) Error = FlushToDisk();
  const int closed = CloseHeld();
  if (Error == 0) Error = closed;
  if (Error == 0) Error = RenameOverTarget();
  if (Error != 0) {
    reason = shown + ": " + ErrorWords(Error);
    Abandon();
    return false;
  }
  Temporary.clear();
  Holder = nullptr;
  return true;
}

std::string HiddenNameBeside(const std::string& name) {
  static thread_local std::random_device source;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string random;
  for (int word = 0; word < 2; ++word) {
    const unsigned value = source();
    for (int shift = 0; shift < 32; shift += 4) random += kDigits[(value >> shift) & 0xF];
  }
  // Appended piece by piece: a "text" + std::string chain sets off a false -Wrestrict in GCC 12.
  std::string hidden = ".";
  hidden.append(Cut(name)).append(".").append(random).append(".partial");
  return hidden;
}

bool IsNoPlaceForAFile(const FolderHandle& folder, const std::string& name, std::string& reason) {
  if (const std::optional<std::string> device = SystemDeviceOfPath(name)) {
    reason = DeviceNameRefusal(*device);
    return true;
  }
  if (folder.KindOf(name) != NameKind::Other) return false;
  reason = kNotARegularFile;
  return true;
}

bool FolderHandle::TakesOutputAt(const std::string& name, std::string& reason) const {
  if (IsNoPlaceForAFile(*this, name, reason)) return false;
  switch (KindOf(name)) {
    case NameKind::Nothing:
    case NameKind::File:
      return true;
    case NameKind::Directory:
      reason = "a folder, not a file";
      return false;
    case NameKind::Link:
      reason = IsPlantedLink(name) ? "a symbolic link of another user's in a folder that everyone "
                                     "may write: it is not followed"
                                   : "a symbolic link: name the file itself";
      return false;
    case NameKind::Other:
      break;
  }
  reason = kNotARegularFile;
  return false;
}

bool CanWriteFileAt(const std::string& path, std::string& reason) {
  if (const std::optional<std::string> device = SystemDeviceOfPath(path)) {
    reason = DeviceNameRefusal(*device);
    return false;
  }
  FolderHandle folder;
  std::string name;
  if (!FolderHandle::OpenHolderOf(path, folder, name, reason)) return false;
  if (folder.KindOf(name) == NameKind::Directory) {
    reason = "a folder, not a file";
    return false;
  }
  if (IsNoPlaceForAFile(folder, name, reason)) return false;
  // The only sure test of a folder's rights on every system: make a file there.
  FileReplacement probe;
  std::string why;
  if (!probe.Create(folder, name, why)) {
    // The reason without the name, which the caller gives.
    const std::size_t colon = why.rfind(": ");
    reason = colon == std::string::npos ? why : why.substr(colon + 2);
    return false;
  }
  probe.Abandon();
  return true;
}
