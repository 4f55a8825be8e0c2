// A report file read as a stream of bytes: a regular file, a pipe or FIFO, or standard input
// ("-"). A folder or a device gets a clear refusal at once rather than an endless read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FolderHandle;
struct FolderEntry;

// How an open went: a file that is no report at all (a file of the system's on /proc) is told
// from one that could not be opened.
enum class InputOpening { Opened, NoReport, Failed };

class ReportInput {
 public:
  ReportInput() = default;
  ~ReportInput();
  ReportInput(const ReportInput&) = delete;
  ReportInput& operator=(const ReportInput&) = delete;

  // Opens `path` ("-": standard input). False with the reason (without the path) when it
  // cannot be read as a report. A named FIFO is read as the stream it is, once a writer has it.
  bool Open(const std::string& path, std::string& reason);
  // Opens `path` only if it is a regular file, without waiting on anything (a FIFO without a
  // writer, a device): for a program that must not hang on what it was handed.
  bool OpenRegularFile(const std::string& path, std::string& reason);
  // A file a folder walk found, opened where it was found and without waiting on anything. A
  // regular file of the system's own file systems (/proc, /sys: a read of /proc/kmsg never
  // ends) is no report.
  InputOpening Open(const FolderEntry& entry, std::string& reason);
  // The regular file `name` in `folder`, which the caller holds, opened without following a
  // link and without waiting on anything: NoReport when nothing is there or it is no regular
  // file (a link, a FIFO), Failed when it could not be opened.
  InputOpening OpenIn(const FolderHandle& folder, const std::string& name, std::string& reason);

  // Up to `size` bytes into `buffer`: the count, 0 at the end, -1 on an error (with the reason).
  long Read(char* buffer, std::size_t size, std::string& reason);
  // Back to the start of a regular file, to read it again; false for a stream.
  bool Rewind();
  // The size of a regular file; false for a stream.
  bool Size(std::uint64_t& size) const;
  // To `offset` bytes from the start of a regular file; false for a stream.
  bool SeekTo(std::uint64_t offset);

 private:
  int Descriptor = -1;
  bool Owned = false;
};
