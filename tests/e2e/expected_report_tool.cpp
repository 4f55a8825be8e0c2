// Prints the report lines and audit section that a complete capture of logger-sim in the
// given scenario must write after its header, for the window-program tests.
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
  const std::string block = e2e::ExpectedReplyLines(scenario, loggersim::kStageCount - 1) +
                            e2e::ExpectedAuditSection(scenario.ExtraEntries);
  std::fwrite(block.data(), 1, block.size(), stdout);
  return 0;
}
