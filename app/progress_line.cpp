/*
 * Turns the events of a capture into one line of text. StageBegins and BytesRead only store ticks,
 * the table row and the byte count; Text takes the time left from MillisecondsLeft and draws the
 * bar and both times from it. Nothing here reads a clock: each caller passes `now`, and
 * differences are kept to 32 bits, so they stay right when the tick counter wraps.
 */
#include "app/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture/capture_stages.h"
#include "serial/command_exchange.h"
#include "text/grouped_number.h"

namespace {

constexpr std::uint64_t kPauseMs = kCommandBytePauseMs + 1;
constexpr std::uint64_t kSilenceMs = 2001;
constexpr std::size_t kBarWidth = 10;

// A command of 4 bytes comes to 4 * 101 + 2001 = 2405 ms.
std::uint64_t PausesOf(const CaptureStage& stage) {
  return std::strlen(stage.Command) * kPauseMs + kSilenceMs;
}

}  // namespace

// Parts of a second are dropped, not rounded: 3,723,999 ms gives 1:02:03.
std::string ClockTime(std::uint64_t milliseconds) {
  const std::uint64_t seconds = milliseconds / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

void CaptureProgressLine::StageBegins(const CaptureStage& stage, std::uint32_t now) {
  // Set by the first stage alone, so that the elapsed time runs over all the stages.
  if (!Began) Began = now;
  StageStart = now;
  // A tick from the stage before lies ahead of StageStart, and the unsigned difference would come
  // out huge.
  LastLine.reset();
  Title = stage.Title;
  Row = TableRowOf(stage).value_or(0);
}

void CaptureProgressLine::BytesRead(std::uint64_t total, std::uint32_t now) {
  // An unchanged total leaves the tick alone, so the silence goes on counting.
  if (total != Bytes) LastLine = now;
  Bytes = total;
}

std::uint64_t CaptureProgressLine::MillisecondsLeft(std::uint32_t now) const {
  if (!Began) {
    std::uint64_t all = 0;
    for (const CaptureStage& stage : kCaptureStages) {
      if (stage.Condition == StageCondition::Always) all += PausesOf(stage);
    }
    return all;
  }
  // With 4 command bytes (404 ms), the last reply at 600 ms and now at 1000 ms, 400 ms have been
  // quiet and 2001 - 400 = 1601 ms of this stage are left.
  const CaptureStage& current = kCaptureStages[Row];
  const std::uint64_t inStage = static_cast<std::uint32_t>(now - StageStart);
  const std::uint64_t sending = std::strlen(current.Command) * kPauseMs;
  // The silence runs from the last byte; the last line came no later than that.
  const std::uint64_t quietSince =
      LastLine
          ? std::max<std::uint64_t>(sending, static_cast<std::uint32_t>(*LastLine - StageStart))
          : sending;
  const std::uint64_t quiet = inStage > quietSince ? inStage - quietSince : 0;
  std::uint64_t left =
      (inStage < sending ? sending - inStage : 0) + (quiet < kSilenceMs ? kSilenceMs - quiet : 0);
  // The stages after it; the repeat of the first at the fallback speed runs only after silence,
  // which is not foreseen.
  for (std::size_t row = Row + 1; row < kStageTableRows; ++row) {
    if (kCaptureStages[row].Condition == StageCondition::Always) {
      left += PausesOf(kCaptureStages[row]);
    }
  }
  return left;
}

std::string CaptureProgressLine::Text(std::uint32_t now) const {
  const std::uint64_t elapsed = Began ? static_cast<std::uint32_t>(now - *Began) : 0;
  const std::uint64_t left = MillisecondsLeft(now);
  // The test for 0 avoids a division by zero; 15 s gone and 15 s left fill 5 of the 10 places.
  const std::size_t filled =
      static_cast<std::size_t>(elapsed + left == 0 ? 0 : elapsed * kBarWidth / (elapsed + left));
  const int number = Began ? kCaptureStages[Row].Number : 0;
  // Put together piece by piece: a text + std::string chain sets off a false -Wrestrict in
  // GCC 12.
  char stage[32];
  std::snprintf(stage, sizeof stage, "[%d/%d] ", number, kStageCount);
  std::string text = stage;
  text.append(Title);
  text.append("  ");
  text.append(filled, '#');
  text.append(kBarWidth - std::min(filled, kBarWidth), '.');
  text.append("  ");
  text.append(GroupedNumber(Bytes));
  text.append(Bytes == 1 ? " byte  " : " bytes  ");
  text.append(ClockTime(elapsed));
  text.append(", about ");
  text.append(ClockTime(left));
  text.append(" left");
  return text;
}
