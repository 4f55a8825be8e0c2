/*
 * Converts names between UTF-8 and the file system's own form, and tells whether two names lead to
 * one file. SameFile also handles names where nothing exists yet, while the identity functions
 * need a file that is there and describe it by a device and number pair, read from a handle on
 * Windows and through stat elsewhere.
 */
#include "platform/file_places.h"

#ifdef _WIN32
#include "platform/win32_wide_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cwctype>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path PathFromUtf8(const std::string& text) {
  // The char8_t string tells fs::path that the bytes are UTF-8; from a plain std::string, Windows
  // would read them in the ANSI code page.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// Windows names are not case-sensitive.
fs::path::string_type Comparable(const fs::path& path) {
  fs::path::string_type text = path.lexically_normal().native();
#ifdef _WIN32
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
#endif
  return text;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const fs::path first = PathFromUtf8(a);
  const fs::path second = PathFromUtf8(b);
  std::error_code error;
  const bool firstExists = fs::exists(first, error);
  const bool secondExists = fs::exists(second, error);
  if (firstExists && secondExists) return fs::equivalent(first, second, error);
  if (firstExists != secondExists) return false;
  // Neither exists, so places are compared. The path is made absolute first because
  // weakly_canonical can leave a relative name relative when its first part is missing; `a.txt`
  // would then differ from its full path.
  const fs::path firstPlace = fs::weakly_canonical(fs::absolute(first, error), error);
  const fs::path secondPlace = fs::weakly_canonical(fs::absolute(second, error), error);
  return Comparable(firstPlace) == Comparable(secondPlace);
}

#ifdef _WIN32

namespace {

// The handle stays the caller's: IdentityOf closes the one it opened, and standard input has to
// stay open.
std::optional<FileId> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION facts{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &facts)) {
    return std::nullopt;
  }
  // The high half is widened before the shift, so no bits are lost: high 1 and low 2 give
  // 0x100000002.
  return FileId{facts.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow};
}

}  // namespace

std::optional<FileId> IdentityOf(const std::string& path) {
  // Asks for no read or write access and shares everything, since only the file's facts are
  // wanted.
  HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const std::optional<FileId> id = IdentityOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

std::optional<FileId> IdentityOfStandardInput() {
  return IdentityOfHandle(GetStdHandle(STD_INPUT_HANDLE));
}

#else

namespace {

// `facts` is a reference, so it is read after the stat call in the same argument list has filled
// it, whichever argument is evaluated first.
std::optional<FileId> IdentityOfFacts(int result, const struct stat& facts) {
  if (result != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

}  // namespace

std::optional<FileId> IdentityOf(const std::string& path) {
  struct stat facts {};
  return IdentityOfFacts(stat(path.c_str(), &facts), facts);
}

std::optional<FileId> IdentityOfStandardInput() {
  struct stat facts {};
  return IdentityOfFacts(fstat(STDIN_FILENO, &facts), facts);
}

#endif
