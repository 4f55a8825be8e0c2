// Prints the report lines and audit section that a complete capture of logger-sim in the
// given scenario must write after its header, for the window-program tests:
//   expected-report [SCENARIO [EXTRA-ENTRIES [LAST-STAGE]]]
// With a last stage, only the reply lines of the stages up to it.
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
  const std::string block = lastStage < loggersim::kStageCount
                                ? e2e::ExpectedReplyLines(scenario, lastStage - 1)
                                : e2e::ExpectedReplyLines(scenario, loggersim::kStageCount - 1) +
                                      e2e::ExpectedAuditSection(scenario.ExtraEntries);
  std::fwrite(block.data(), 1, block.size(), stdout);
  return 0;
}
