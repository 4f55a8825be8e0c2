#include "report_data/text_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_places.h"
#include "platform/terminal.h"
#include "text/quoted_name.h"

bool StreamOutput::Flush() {
  if (Error != 0) {
    Buffer.clear();
    return false;
  }
  errno = 0;
  if (!Buffer.empty() && std::fwrite(Buffer.data(), 1, Buffer.size(), Stream) != Buffer.size()) {
    Error = errno != 0 ? errno : EIO;
  } else if (std::fflush(Stream) != 0 || std::ferror(Stream) != 0) {
    Error = errno != 0 ? errno : EIO;
  }
  Buffer.clear();
  return Error == 0;
}

bool StreamOutput::ReaderGone() const { return IsClosedPipeError(Error); }

FileOutput::~FileOutput() { Discard(); }

bool FileOutput::Open(const std::string& path, std::string& reason) {
  Path = path;
  const std::filesystem::path target = PathFromUtf8(path);
  // Hidden, beside the target, so that the rename stays on one file system.
  std::filesystem::path hidden(".");
  hidden += target.filename();
  hidden += ".partial";
  const std::filesystem::path temporary = target.parent_path() / hidden;
  Temporary = Utf8OfPath(temporary);
  errno = 0;
  File = OpenFileForWriting(temporary);
  if (File == nullptr) {
    reason = QuotedName(Temporary) + ": " + std::strerror(errno != 0 ? errno : EACCES);
    return false;
  }
  return true;
}

void FileOutput::Write(std::string_view text) {
  Buffer.append(text);
  if (Buffer.size() >= 256 * 1024) Flush();
}

bool FileOutput::Flush() {
  if (File != nullptr && Error == 0 && !Buffer.empty()) {
    errno = 0;
    if (std::fwrite(Buffer.data(), 1, Buffer.size(), File) != Buffer.size()) {
      Error = errno != 0 ? errno : EIO;
    }
  }
  Buffer.clear();
  return Error == 0;
}

bool FileOutput::Commit(std::string& reason) {
  Flush();
  if (File == nullptr) {
    reason = QuotedName(Path) + ": not open";
    return false;
  }
  errno = 0;
  const bool closed = std::fclose(File) == 0;
  File = nullptr;
  if (Error == 0 && !closed) Error = errno != 0 ? errno : EIO;
  if (Error != 0) {
    reason = QuotedName(Temporary) + ": " + std::strerror(Error);
    Discard();
    return false;
  }
  std::error_code error;
  std::filesystem::rename(PathFromUtf8(Temporary), PathFromUtf8(Path), error);
  if (error) {
    reason = QuotedName(Path) + ": " + error.message();
    Discard();
    return false;
  }
  Temporary.clear();
  return true;
}

void FileOutput::Discard() {
  if (File != nullptr) std::fclose(File);
  File = nullptr;
  if (!Temporary.empty()) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(Temporary), ignored);
    Temporary.clear();
  }
}

bool WriteFileWhole(const std::string& path, const std::function<void(TextOutput&)>& write,
                    std::string& reason) {
  FileOutput out;
  if (!out.Open(path, reason)) return false;
  write(out);
  return out.Commit(reason);
}
