// A capture's progress on one terminal line, redrawn in place: the stage of seven, a bar, the
// bytes so far, the time since the capture began and an estimate of the time left, as in
//   [3/7] Reading Memory 0300  ####......  4,828 bytes  0:12, about 0:22 left
// The estimate is a ceiling: the protocol's own pauses (101 ms before every command byte not
// yet sent, 2001 ms of silence after each stage and the read that notices it), and the reply
// of each stage still to come as the logger's usual reply, with room to spare, at the line's
// speed (10 bits a character). A stage that has brought its usual reply counts only its
// silence. So for a logger that says what loggers say, it never promises less than the capture
// still takes, and it counts down as the reply comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_stages.h"

class CaptureProgressLine {
 public:
  // A stage begins at `now` (ms of the tick counter).
  void StageBegins(const CaptureStage& stage, std::uint32_t now);
  // All the characters read so far, at `now`: the silence that ends the stage is counted from
  // the last of them.
  void BytesRead(std::uint64_t total, std::uint32_t now);
  // The line at `now`.
  std::string Text(std::uint32_t now) const;
  // What the capture may still take at `now`, in ms.
  std::uint64_t MillisecondsLeft(std::uint32_t now) const;

 private:
  std::optional<std::uint32_t> Began;  // the first stage's start
  std::uint32_t StageStart = 0;
  std::optional<std::uint32_t> LastLine;  // when the stage's last reply line came
  std::size_t Row = 0;  // the stage's row of the stage table (the first for another stage)
  std::string Title;
  std::uint64_t Bytes = 0;
  std::uint64_t BytesBeforeStage = 0;
  bool Fallback = false;  // the stages run at the fallback speed
};

// What a whole capture may take, as estimated before it begins.
std::uint64_t WholeCaptureCeilingMs();

// The characters a stage's reply usually brings (line ends not counted): a logger's own.
std::uint64_t UsualReplyCharacters(const CaptureStage& stage);

// "0:12", "1:02:03".
std::string ClockTime(std::uint64_t milliseconds);
// The same, a part of a second counted as a whole one: for a time still to come.
std::string ClockTimeLeft(std::uint64_t milliseconds);
