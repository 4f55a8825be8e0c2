// How the simulated logger behaves: the scenarios of --scenario.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/logger-sim/logger_content.h"

namespace loggersim {

enum class ScenarioKind { Normal, Only19200, Silent, CutShort, Noise, Endless, HangUp, Pause };

// The logger's own pause inside a reply in the pause scenario: shorter than the silence that
// ends a reply.
inline constexpr double kPauseInReplyMs = 1900.0;

struct ScenarioInfo {
  ScenarioKind Kind;
  const char* Name;
  const char* Help;
};

const std::vector<ScenarioInfo>& Scenarios();
bool FindScenario(const std::string& name, ScenarioKind& kind);

struct Scenario {
  ScenarioKind Kind = ScenarioKind::Normal;
  Stage Target = Stage::Identify;  // the stage that --stage names
  std::size_t Characters = 99;     // for cut-short
  std::size_t ExtraEntries = 0;    // audit entries newer than the usual ones
  bool WornMemory = false;         // erased slots, impossible dates, a repeat

  // The line speed the logger answers at.
  unsigned AnswerBaud() const { return Kind == ScenarioKind::Only19200 ? 19200 : 9600; }
  bool Answers() const { return Kind != ScenarioKind::Silent; }
  // The bytes of the reply to a stage.
  std::string ReplyTo(Stage stage) const;
  // Where the line is hung up in the reply to `stage`, or npos for never.
  std::size_t HangUpAt(Stage stage) const;
  // Where the logger pauses in the reply to `stage` (after the line end nearest its middle),
  // or npos for nowhere.
  std::size_t PauseAt(Stage stage) const;
  // For endless: a line to repeat for ever after the reply to `stage`.
  bool RepeatsForever(Stage stage) const {
    return Kind == ScenarioKind::Endless && stage == Target;
  }
};

}  // namespace loggersim
