// What the folders of both systems share: the unpredictable names and the write check.
#include <random>

#include "platform/folder.h"
#include "platform/unpredictable_name.h"

namespace {

// A file name takes 255 bytes on every system the program runs on.
constexpr std::size_t kLongestKeptName = 200;

// Cut at a character's start, so that the name stays UTF-8 (Windows names are UTF-16).
std::string Cut(const std::string& name) {
  if (name.size() <= kLongestKeptName) return name;
  std::size_t end = kLongestKeptName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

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

bool CanWriteFileAt(const std::string& path, std::string& reason) {
  FolderHandle folder;
  std::string name;
  if (!FolderHandle::OpenHolderOf(path, folder, name, reason)) return false;
  if (folder.KindOf(name) == NameKind::Directory) {
    reason = "a folder, not a file";
    return false;
  }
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
