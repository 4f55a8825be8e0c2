/*
 * Turns a scenario into concrete reply bytes and positions in them. A table ties each kind to its
 * name and help text, and the lookup by name searches that table. The misbehaviour applies only to
 * the target stage; the positions for hanging up and pausing are measured on the same bytes that
 * the simulator sends.
 */
#include "tools/logger-sim/scenarios.h"

namespace loggersim {

const std::vector<ScenarioInfo>& Scenarios() {
  static const std::vector<ScenarioInfo> scenarios = {
      {ScenarioKind::Normal, "normal", "answer every command in full at 9600 baud (default)"},
      {ScenarioKind::Only19200, "only-19200", "answer only at 19200 baud, stay silent at 9600"},
      {ScenarioKind::Silent, "silent", "never answer"},
      {ScenarioKind::CutShort, "cut-short",
       "cut the reply of --stage to --chars characters (line ends not counted)"},
      {ScenarioKind::Noise, "noise",
       "add noise to the reply of --stage: NUL bytes, lone CRs, empty lines, bytes 0x80-0xFF, "
       "a 620-character line and a last line without a line end"},
      {ScenarioKind::Endless, "endless",
       "after the reply of --stage, keep sending a line every second: never fall silent"},
      {ScenarioKind::HangUp, "hang-up",
       "hang up halfway through the reply of --stage, as an unplugged adapter does"},
      {ScenarioKind::Pause, "pause",
       "pause 1.9 s after the line end halfway through the reply of --stage, less than the "
       "2 s of silence that end a reply"},
  };
  return scenarios;
}

bool FindScenario(const std::string& name, ScenarioKind& kind) {
  for (const ScenarioInfo& info : Scenarios()) {
    if (name == info.Name) {
      kind = info.Kind;
      return true;
    }
  }
  return false;
}

// Extra entries and worn memory do not reach the noisy reply, which is built from the stage alone.
std::string Scenario::ReplyTo(Stage stage) const {
  if (stage == Target && Kind == ScenarioKind::CutShort) {
    return CutReply(Reply(stage, ExtraEntries, WornMemory), Characters);
  }
  if (stage == Target && Kind == ScenarioKind::Noise) return NoisyReply(stage);
  return Reply(stage, ExtraEntries, WornMemory);
}

// Half the size, rounded down: a reply of 1001 bytes is cut after 500, in the middle of a line or
// not.
std::size_t Scenario::HangUpAt(Stage stage) const {
  if (Kind != ScenarioKind::HangUp || stage != Target) return std::string::npos;
  return ReplyTo(stage).size() / 2;
}

std::size_t Scenario::PauseAt(Stage stage) const {
  if (Kind != ScenarioKind::Pause || stage != Target) return std::string::npos;
  const std::string reply = ReplyTo(stage);
  const std::size_t lineEnd = reply.find('\n', reply.size() / 2);
  // One past the line end, so that '\n' goes out before the pause. With 100 bytes and a '\n' at
  // 57, the search from 50 gives 58; with none in the second half there is no pause.
  return lineEnd == std::string::npos ? std::string::npos : lineEnd + 1;
}

}  // namespace loggersim
