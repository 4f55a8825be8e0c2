// The report file: opening it for appending (created when nothing is at the path, never
// emptied), holding it for one capture, where its writes end, its size, and cutting it back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class FolderHandle;

// A binary stream that appends to `path`, or nullptr with the reason (without the path) in
// `reason`. What cannot take a report is refused at once rather than waited on: a FIFO or
// socket (an open would block until a reader came), a disk device, a folder. The user named
// the path, so a link there is followed, except one that another user may have planted in a
// folder everyone may write (FolderHandle::IsPlantedLink), as the kernel's protected_symlinks
// would refuse it.
std::FILE* OpenReportForAppending(const std::string& path, std::string& reason);
// The report `name` in `folder`, which the caller holds: the same, except that a link at the
// name is never followed.
std::FILE* OpenReportForAppending(const FolderHandle& folder, const std::string& name,
                                  std::string& reason);

enum class ReportHold {
  Held,           // this stream alone may write the report until it is closed
  HeldElsewhere,  // another capture (of this process or another) holds it
  NotOffered,     // the file system has no locks (a device, some network file systems)
};
// Takes the report for the stream's capture: an advisory lock (flock; LockFileEx on a byte far
// beyond any report's end, so that readers are not held up), given up by ReleaseReport or
// with the close.
ReportHold HoldReport(std::FILE* stream);
void ReleaseReport(std::FILE* stream);

// Where the stream's last write ended in the file; false when it cannot say (a pipe).
bool ReportPosition(std::FILE* stream, std::uint64_t& position);
// The size of the file behind `stream`; false when it has none (a pipe, a device).
bool ReportFileSize(std::FILE* stream, std::uint64_t& size);
// Cuts the file back to `size` bytes. False when it cannot be.
bool TruncateReport(std::FILE* stream, std::uint64_t size);

// Puts what a capture wrote onto the disk before anything calls the capture complete: a power
// cut after that loses none of it. A test installs one that fails.
class ReportDisk {
 public:
  virtual ~ReportDisk() = default;
  // The report's bytes and size written through to the disk (fsync; FlushFileBuffers). True at
  // once for a stream that is no regular file (a terminal, /dev/null): no disk keeps it. False
  // with the system's reason.
  virtual bool SyncReport(std::FILE* stream, std::string& reason) = 0;
  // The report's entry in the folder that holds the file at `path` written through to the disk,
  // for a file that may be new.
  virtual bool SyncEntryAt(const std::string& path, std::FILE* stream, std::string& reason) = 0;
  // The same in `folder`, which the caller holds.
  virtual bool SyncEntryIn(const FolderHandle& folder, std::FILE* stream, std::string& reason) = 0;
};

ReportDisk& SystemReportDisk();
// The system's unless a test installed another.
ReportDisk& CurrentReportDisk();
// Installs `disk` (nullptr restores the system's). For tests.
void InstallReportDisk(ReportDisk* disk);
