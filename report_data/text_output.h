// Where the data writers put their text: standard output through a large buffer, or a string.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/folder.h"

class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void Write(std::string_view text) = 0;
  // Pushes out what is buffered. False when the output failed (see Failed()).
  virtual bool Flush() = 0;
};

class StringOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override { Text.append(text); }
  bool Flush() override { return true; }
  std::string Text;
};

// A stream (standard output) written in large pieces. A write that fails is remembered and
// nothing more is written; ReaderGone() tells a closed pipe (| head) from other failures.
class StreamOutput final : public TextOutput {
 public:
  explicit StreamOutput(std::FILE* stream) : Stream(stream) { Buffer.reserve(kFlushAt * 2); }
  ~StreamOutput() override { Flush(); }
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  void Write(std::string_view text) override {
    Buffer.append(text);
    if (Buffer.size() >= kFlushAt) Flush();
  }
  bool Flush() override;
  bool Failed() const { return Error != 0; }
  bool ReaderGone() const;
  int ErrorNumber() const { return Error; }

 private:
  static constexpr std::size_t kFlushAt = 256 * 1024;
  std::FILE* Stream;
  std::string Buffer;
  int Error = 0;
};

// Data bound for a terminal: every control character shown as an escape (see
// AppendForTerminal), so that a report's bytes or a file's name cannot drive the terminal.
// Written on to `out`; to a file or a pipe the data go unchanged instead.
class TerminalSafeOutput final : public TextOutput {
 public:
  explicit TerminalSafeOutput(TextOutput& out) : Out(out) {}
  void Write(std::string_view text) override;
  // Pushes out what is whole; a character that the next write would end is kept for it.
  bool Flush() override;
  // The end of the data: whatever is kept goes out too.
  bool Finish();

 private:
  TextOutput& Out;
  std::string Held;  // the start of a character (or of CR LF) that the next write ends
  std::string Shown;
};

// A file written whole or not at all: the text goes to a new hidden file beside the target
// (made exclusively under an unpredictable name, no link followed; see platform/folder.h),
// which Commit renames over the target in one step. Without Commit the new file is removed
// and whatever was at the target stays.
class FileOutput final : public TextOutput {
 public:
  FileOutput() = default;
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // False with the reason when the new file cannot be made.
  bool Open(const std::string& path, std::string& reason);
  // As Open, for a file that a service may write as root (the metrics, a collection's
  // documents): its folder reached without a link that another user may have planted, and
  // nothing but a regular file replaced (FolderHandle::OpenHolderOfOutput); with
  // OnlyTheUsers, a folder that nobody else may change (FolderHandle::OnlyTheUserMayChange).
  // The reason names the file or its folder at fault.
  enum class OutputFolder { Any, OnlyTheUsers };
  bool OpenReplacingOnlyAFile(const std::string& path, OutputFolder folder, std::string& reason);
  // The file `name` in `folder`, which must stay open until the file is committed.
  bool OpenIn(const FolderHandle& folder, const std::string& name, std::string& reason);
  void Write(std::string_view text) override;
  bool Flush() override;
  // Renames the file into place once every byte reached it; false with the reason when not.
  bool Commit(std::string& reason);

 private:
  FolderHandle OwnHolder;  // the target's folder, when Open found it
  FileReplacement File;
  std::string Buffer;
  bool Opened = false;
};

// The file at `path` written whole or not at all (through a FileOutput): `write` gives its
// text. False with the reason when it could not be made or put in place.
bool WriteFileWhole(const std::string& path, const std::function<void(TextOutput&)>& write,
                    std::string& reason);
bool WriteFileWhole(const FolderHandle& folder, const std::string& name,
                    const std::function<void(TextOutput&)>& write, std::string& reason);
