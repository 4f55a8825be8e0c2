/*
 * Gathers the writers' text and passes it on in large pieces to a stream or a new file, or escapes
 * it on the way to another output. A FileOutput goes through opening, writes and Commit in that
 * order, which WriteFileWhole runs as one; a StreamOutput writes nothing after its first error; a
 * TerminalSafeOutput needs Finish to let go of what it still holds.
 */
#include "report_data/text_output.h"

#include <cerrno>
#include <cstring>

#include "platform/terminal.h"
#include "text/quoted_name.h"

bool StreamOutput::Flush() {
  if (Error != 0) {
    // Emptied even so, or the buffer would grow with each write after the error.
    Buffer.clear();
    return false;
  }
  // Cleared so that an older error number is not taken for this write's; EIO stands in when the
  // failure sets none.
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

void TerminalSafeOutput::Write(std::string_view text) {
  Held.append(text);
  // When "ab" and a CR are held, 2 bytes are finished and the CR waits, as the next write may
  // begin with its LF.
  const std::size_t finished = Held.size() - UnfinishedTail(Held);
  Shown.clear();
  AppendForTerminal(Shown, std::string_view(Held).substr(0, finished));
  Held.erase(0, finished);
  Out.Write(Shown);
}

bool TerminalSafeOutput::Flush() { return Out.Flush(); }

bool TerminalSafeOutput::Finish() {
  Shown.clear();
  AppendForTerminal(Shown, Held);
  Held.clear();
  Out.Write(Shown);
  return Out.Flush();
}

FileOutput::~FileOutput() = default;

bool FileOutput::Open(const std::string& path, std::string& reason) {
  std::string name;
  if (!FolderHandle::OpenHolderOf(path, OwnHolder, name, reason)) {
    reason = QuotedName(path) + ": " + reason;
    return false;
  }
  return OpenIn(OwnHolder, name, reason);
}

bool FileOutput::OpenReplacingOnlyAFile(const std::string& path, OutputFolder folder,
                                        std::string& reason) {
  std::string name;
  if (!FolderHandle::OpenHolderOfOutput(path, OwnHolder, name, reason)) return false;
  if (folder == OutputFolder::OnlyTheUsers && !OwnHolder.OnlyTheUserMayChange(reason)) {
    return false;
  }
  return OpenIn(OwnHolder, name, reason);
}

bool FileOutput::OpenIn(const FolderHandle& folder, const std::string& name, std::string& reason) {
  Opened = File.Create(folder, name, reason);
  return Opened;
}

void FileOutput::Write(std::string_view text) {
  Buffer.append(text);
  if (Buffer.size() >= 256 * 1024) Flush();
}

bool FileOutput::Flush() {
  const bool written = Opened && File.Write(Buffer.data(), Buffer.size());
  Buffer.clear();
  return written;
}

bool FileOutput::Commit(std::string& reason) {
  // The last piece, too short for Write to have pushed out, still sits in the buffer and would
  // miss the file without this.
  Flush();
  Opened = false;
  return File.Commit(reason);
}

bool WriteFileWhole(const std::string& path, const std::function<void(TextOutput&)>& write,
                    std::string& reason) {
  FileOutput out;
  if (!out.Open(path, reason)) return false;
  write(out);
  return out.Commit(reason);
}

bool WriteFileWhole(const FolderHandle& folder, const std::string& name,
                    const std::function<void(TextOutput&)>& write, std::string& reason) {
  FileOutput out;
  if (!out.OpenIn(folder, name, reason)) return false;
  write(out);
  return out.Commit(reason);
}
