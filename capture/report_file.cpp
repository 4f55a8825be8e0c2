#include "capture/report_file.h"

#include <cerrno>
#include <cstring>

#include "capture/report_format.h"
#include "platform/folder.h"
#include "platform/report_open.h"
#include "text/quoted_name.h"

namespace {

std::string ErrorText(int error) { return std::strerror(error != 0 ? error : EIO); }

constexpr const char* kHeldElsewhere = "another capture is writing this report";

}  // namespace

ReportStream::ReportStream(std::FILE* stream) : Stream(stream) {
  KnowsWholeLinesEnd = ReportFileSize(Stream, WholeLinesEnd);
}

bool ReportStream::WriteLine(std::string_view line) {
  if (Stream == nullptr) {
    LastWriteFailure = ErrorText(EBADF);
    return false;
  }
  // One write for the line and its end, so that a line is not split across two.
  Pending.assign(line);
  Pending.append(kReportLineEnd);
  errno = 0;
  // The stream has no buffer of its own (ReportFile::Open): what fwrite counts reached the file.
  const std::size_t put = std::fwrite(Pending.data(), 1, Pending.size(), Stream);
  // A full disk can let fwrite and even fflush pass while setting the error flag.
  const bool written =
      put == Pending.size() && std::fflush(Stream) == 0 && std::ferror(Stream) == 0;
  if (written) {
    // Appended at the end of the file as it was then, after whatever others wrote before.
    if (KnowsWholeLinesEnd) KnowsWholeLinesEnd = ReportPosition(Stream, WholeLinesEnd);
    return true;
  }
  LastWriteFailure = ErrorText(errno);
  if (TakeBackPartOfALine(put)) {
    LastWriteFailure +=
        ". The line that failed was taken back: the report ends with the last line "
        "that was written whole.";
  }
  return false;
}

// Cuts off the bytes of the failed line that reached the file, and nothing else: only when
// they end the file (nobody appended after them) and lie after this stream's last whole line.
bool ReportStream::TakeBackPartOfALine(std::size_t written) {
  std::uint64_t end = 0;
  std::uint64_t size = 0;
  if (!KnowsWholeLinesEnd || written == 0 || !ReportPosition(Stream, end) ||
      !ReportFileSize(Stream, size) || size != end || end < written ||
      end - written < WholeLinesEnd) {
    return false;
  }
  return TruncateReport(Stream, end - written);
}

bool ReportFile::WriteLine(std::string_view line) { return Lines && Lines->WriteLine(line); }

const std::string& ReportFile::WriteFailure() const {
  static const std::string notOpen = ErrorText(EBADF);
  return Lines ? Lines->WriteFailure() : notOpen;
}

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Open(const std::string& path) {
  Close();
  Path = path;
  Folder = nullptr;
  std::string reason;
  std::FILE* stream = OpenReportForAppending(path, reason);
  return Take(stream, reason);
}

bool ReportFile::Open(const FolderHandle& folder, const std::string& name) {
  Close();
  Path = folder.PathOf(name);
  Folder = &folder;
  std::string reason;
  std::FILE* stream = OpenReportForAppending(folder, name, reason);
  return Take(stream, reason);
}

bool ReportFile::Take(std::FILE* stream, const std::string& reason) {
  if (stream == nullptr) {
    LastFailure = QuotedName(Path) + ": " + reason;
    return false;
  }
  // Held before a byte is written, the header included: two captures in one report would
  // interleave their lines. A file system without locks still takes the report.
  if (HoldReport(stream) == ReportHold::HeldElsewhere) {
    std::fclose(stream);
    LastFailure = QuotedName(Path) + ": " + kHeldElsewhere;
    return false;
  }
  // No buffer of its own: every line goes to the system as it comes, in one write, and a
  // failed line leaves no bytes behind in a buffer that a later write could still push out.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  File = stream;
  std::uint64_t size = 0;
  BeganEmpty = ReportFileSize(File, size) && size == 0;
  Lines = std::make_unique<ReportStream>(File);
  return true;
}

bool ReportFile::Sync(std::string& reason) const {
  ReportDisk& disk = CurrentReportDisk();
  if (!disk.SyncReport(File, reason)) return false;
  if (!BeganEmpty) return true;
  return Folder != nullptr ? disk.SyncEntryIn(*Folder, File, reason)
                           : disk.SyncEntryAt(Path, File, reason);
}

bool ReportFile::Close() {
  if (File == nullptr) return true;
  const bool failedBefore = std::ferror(File) != 0;
  // On the disk while the report is still held, before anyone may be told that it is whole;
  // after a failed write too, for the lines that went in.
  std::string notSynced;
  const bool synced = Sync(notSynced);
  // Given up before the close, which on some systems releases a lock only some time later.
  ReleaseReport(File);
  errno = 0;
  const bool closed = std::fclose(File) == 0;
  const int error = errno;
  File = nullptr;
  Lines.reset();
  if (failedBefore || !closed) {
    LastFailure = QuotedName(Path) + ": " + ErrorText(error);
    return false;
  }
  if (!synced) {
    LastFailure = QuotedName(Path) + ": " + notSynced;
    return false;
  }
  return true;
}
