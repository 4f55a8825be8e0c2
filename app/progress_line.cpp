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
// The read that notices the silence waits up to a quarter second, and a logger takes a moment
// before its reply's first character.
constexpr std::uint64_t kStageSlackMs = 400;
constexpr std::uint64_t kBitsPerCharacter = 10;  // a start bit, 8 data bits, a stop bit
constexpr std::size_t kBarWidth = 10;

// The usual reply of each row of the stage table, as the logger's answers run: its identity,
// its hardware, two dumps of 0x400 bytes, the EEPROM, the registers and the data RAM.
constexpr std::uint64_t kUsualCharacters[kStageTableRows] = {170,  170,  178, 4480,
                                                             4480, 1120, 174, 560};

// A reply may run longer than the usual one by this part, and carries its line ends.
std::uint64_t WithRoomToSpare(std::uint64_t characters) { return characters + characters / 8; }

std::uint64_t SendingMs(const CaptureStage& stage) { return std::strlen(stage.Command) * kPauseMs; }

std::uint64_t CharactersMs(std::uint64_t characters, bool fallback) {
  const std::uint64_t baud = fallback ? kFallbackBaudRate : kFirstBaudRate;
  return (characters * kBitsPerCharacter * 1000 + baud - 1) / baud;
}

std::uint64_t WholeStageMs(std::size_t row, bool fallback) {
  return SendingMs(kCaptureStages[row]) +
         CharactersMs(WithRoomToSpare(kUsualCharacters[row]), fallback) + kSilenceMs +
         kStageSlackMs;
}

// The stages after `row`; the repeat of the first at the fallback speed runs only after
// silence, which is not foreseen: the first speed's slower characters leave room for it.
std::uint64_t StagesAfterMs(std::size_t row, bool fallback) {
  std::uint64_t left = 0;
  for (std::size_t next = row + 1; next < kStageTableRows; ++next) {
    if (kCaptureStages[next].Condition == StageCondition::Always) {
      left += WholeStageMs(next, fallback);
    }
  }
  return left;
}

// The row of the stage table a stage is, also for a copy of one (events on their way from a
// collection's threads carry copies); the first row for another stage.
std::size_t RowOf(const CaptureStage& stage) {
  if (const std::optional<std::size_t> row = TableRowOf(stage)) return *row;
  for (std::size_t row = 0; row < kStageTableRows; ++row) {
    const CaptureStage& table = kCaptureStages[row];
    if (table.Number == stage.Number && table.Preparation == stage.Preparation &&
        std::strcmp(table.Command, stage.Command) == 0) {
      return row;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t WholeCaptureCeilingMs() { return WholeStageMs(0, false) + StagesAfterMs(0, false); }

std::uint64_t UsualReplyCharacters(const CaptureStage& stage) {
  return kUsualCharacters[RowOf(stage)];
}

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

std::string ClockTimeLeft(std::uint64_t milliseconds) {
  return ClockTime((milliseconds + 999) / 1000 * 1000);
}

void CaptureProgressLine::StageBegins(const CaptureStage& stage, std::uint32_t now) {
  if (!Began) Began = now;
  StageStart = now;
  LastLine.reset();
  Title = stage.Title;
  Row = RowOf(stage);
  if (stage.Preparation == StagePreparation::SwitchToFallbackSpeed) Fallback = true;
  BytesBeforeStage = Bytes;
}

void CaptureProgressLine::BytesRead(std::uint64_t total, std::uint32_t now) {
  // An unchanged total leaves the tick alone, so the silence goes on counting.
  if (total != Bytes) LastLine = now;
  Bytes = total;
}

std::uint64_t CaptureProgressLine::MillisecondsLeft(std::uint32_t now) const {
  if (!Began) return WholeCaptureCeilingMs();
  const CaptureStage& current = kCaptureStages[Row];
  const std::uint64_t inStage = static_cast<std::uint32_t>(now - StageStart);
  const std::uint64_t sending = SendingMs(current);
  const std::uint64_t usual = WithRoomToSpare(kUsualCharacters[Row]);
  const std::uint64_t got = Bytes - std::min(Bytes, BytesBeforeStage);
  std::uint64_t left = (inStage < sending ? sending - inStage : 0) + kStageSlackMs;
  if (got < usual) {
    // More of the reply to come, then the whole silence after it.
    left += CharactersMs(usual - got, Fallback) + kSilenceMs;
  } else {
    // The silence runs from the last byte; the last line came no later than that.
    const std::uint64_t quietSince =
        LastLine
            ? std::max<std::uint64_t>(sending, static_cast<std::uint32_t>(*LastLine - StageStart))
            : sending;
    const std::uint64_t quiet = inStage > quietSince ? inStage - quietSince : 0;
    left += quiet < kSilenceMs ? kSilenceMs - quiet : 0;
  }
  return left + StagesAfterMs(Row, Fallback);
}

std::string CaptureProgressLine::Text(std::uint32_t now) const {
  const std::uint64_t elapsed = Began ? static_cast<std::uint32_t>(now - *Began) : 0;
  const std::uint64_t left = MillisecondsLeft(now);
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
  text.append(ClockTimeLeft(left));
  text.append(" left");
  return text;
}
