// The diagnostic report on disk: opened for appending and held by one capture at a time,
// written line by line, each line flushed and checked, so that what the logger sent is on disk
// before the next line comes. A line reaches the report whole or not at all: a write that fails
// half-way is taken back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class FolderHandle;

// Where a capture writes its report, a line at a time.
class ReportSink {
 public:
  // Appends `line` (any bytes) and CR LF. False when the file did not take them; the report
  // then still ends with the last line that went in whole.
  virtual bool WriteLine(std::string_view line) = 0;
  // Why the last write failed, in words.
  virtual const std::string& WriteFailure() const = 0;

 protected:
  ~ReportSink() = default;
};

// The report's lines onto a stream opened for appending, which the caller owns: each line and
// its CR LF in one write, flushed and checked; a line that failed half-way is taken back.
class ReportStream final : public ReportSink {
 public:
  explicit ReportStream(std::FILE* stream);
  bool WriteLine(std::string_view line) override;
  const std::string& WriteFailure() const override { return LastWriteFailure; }

 private:
  // Cuts off the `written` bytes of the failed line, if they are still the file's last.
  bool TakeBackPartOfALine(std::size_t written);

  std::FILE* Stream;
  std::string Pending;
  // Where this stream's last whole line ends in the file (before its first: the file's end
  // when it began); nothing when the stream cannot say (a pipe, a device). Another program
  // may append after it: the file's size says nothing about this stream's lines.
  bool KnowsWholeLinesEnd = false;
  std::uint64_t WholeLinesEnd = 0;
  std::string LastWriteFailure;
};

class ReportFile final : public ReportSink {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens `path` for appending (binary: lines end in CR LF exactly), creating it when nothing
  // exists there; an existing report is never emptied. A FIFO, socket or disk device is
  // refused at once, so is a report that another capture is writing: until the close, no
  // other capture writes a byte into this one.
  bool Open(const std::string& path);
  // The same for the report `name` in `folder` (which must stay open until the close), a
  // link at the name never followed.
  bool Open(const FolderHandle& folder, const std::string& name);
  bool WriteLine(std::string_view line) override;
  const std::string& WriteFailure() const override;
  // Closes the file once what was written is on the disk, the file's entry in its folder too
  // when the capture may have made it; false when that could not be done.
  bool Close();
  // The reason of the last failure to open or close, with the path.
  const std::string& Failure() const { return LastFailure; }

 private:
  bool Take(std::FILE* stream, const std::string& reason);
  // Everything written, and the file's entry when it began empty, on the disk; false with the
  // reason.
  bool Sync(std::string& reason) const;

  std::string Path;
  // The folder the report was opened in, when the caller holds it.
  const FolderHandle* Folder = nullptr;
  // Empty when opened: most likely made by this capture, so that its folder's entry may not be
  // on the disk yet.
  bool BeganEmpty = false;
  std::FILE* File = nullptr;
  std::unique_ptr<ReportStream> Lines;
  std::string LastFailure;
};
