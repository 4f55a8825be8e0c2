// Prints the report lines and audit section that a complete capture of logger-sim in the
// given scenario must write after its header, for the window-program tests:
//   expected-report [SCENARIO [EXTRA-ENTRIES [LAST-STAGE [pause]]]]
// With a last stage, only the reply lines of the stages up to it; with "pause" after it, only
// those the logger sends before its own pause inside the last stage's reply.
#include <cstdio>
#include <string>

#include "tests/support/expected_report.h"

int main(int argc, char** argv) {
  loggersim::Scenario scenario;
  if (argc > 1 && !loggersim::FindScenario(argv[1], scenario.Kind)) {
    std::fprintf(stderr, "expected-report: unknown scenario '%s'\n", argv[1]);
    return 2;
  }
  if (argc > 2) scenario.ExtraEntries = std::stoul(argv[2]);
  // A last stage (1 to 7): only the reply lines up to its end, where a test cuts a capture.
  const std::size_t lastStage = argc > 3 ? std::stoul(argv[3]) : loggersim::kStageCount;
  if (argc > 4 && std::string(argv[4]) == "pause") {
    const std::string block = e2e::ExpectedLinesBeforePause(scenario, lastStage - 1);
    std::fwrite(block.data(), 1, block.size(), stdout);
    return 0;
  }
  const std::string block = lastStage < loggersim::kStageCount
                                ? e2e::ExpectedReplyLines(scenario, lastStage - 1)
                                : e2e::ExpectedReplyLines(scenario, loggersim::kStageCount - 1) +
                                      e2e::ExpectedAuditSection(scenario.ExtraEntries);
  std::fwrite(block.data(), 1, block.size(), stdout);
  return 0;
}
