#include "capture/report_file.h"

#include <cerrno>
#include <cstring>

#include "capture/report_format.h"
#include "platform/report_open.h"
#include "text/quoted_name.h"

namespace {

std::string ErrorText(int error) { return std::strerror(error != 0 ? error : EIO); }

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
  // A full disk can let fwrite and even fflush pass while setting the error flag.
  const bool written = std::fwrite(Pending.data(), 1, Pending.size(), Stream) == Pending.size() &&
                       std::fflush(Stream) == 0 && std::ferror(Stream) == 0;
  if (written) {
    WholeLinesEnd += Pending.size();
    return true;
  }
  LastWriteFailure = ErrorText(errno);
  if (TakeBackPartOfALine()) {
    LastWriteFailure +=
        ". The line that failed was taken back: the report ends with the last line "
        "that was written whole.";
  }
  return false;
}

// Cuts off whatever bytes of the failed line reached the file.
bool ReportStream::TakeBackPartOfALine() {
  std::uint64_t size = 0;
  if (!KnowsWholeLinesEnd || !ReportFileSize(Stream, size) || size <= WholeLinesEnd) return false;
  return TruncateReport(Stream, WholeLinesEnd);
}

bool ReportFile::WriteLine(std::string_view line) { return Lines && Lines->WriteLine(line); }

const std::string& ReportFile::WriteFailure() const {
  static const std::string notOpen = ErrorText(EBADF);
  return Lines ? Lines->WriteFailure() : notOpen;
}

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Open(const std::string& path) {
  Path = path;
  std::string reason;
  std::FILE* stream = OpenReportForAppending(path, reason);
  if (stream == nullptr) {
    LastFailure = QuotedName(path) + ": " + reason;
    return false;
  }
  // No buffer of its own: every line goes to the system as it comes, in one write, and a
  // failed line leaves no bytes behind in a buffer that a later write could still push out.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  File = stream;
  Lines = std::make_unique<ReportStream>(File);
  return true;
}

bool ReportFile::Close() {
  if (File == nullptr) return true;
  errno = 0;
  const bool failedBefore = std::ferror(File) != 0;
  const bool closed = std::fclose(File) == 0;
  const int error = errno;
  File = nullptr;
  Lines.reset();
  if (failedBefore || !closed) {
    LastFailure = QuotedName(Path) + ": " + ErrorText(error);
    return false;
  }
  return true;
}
