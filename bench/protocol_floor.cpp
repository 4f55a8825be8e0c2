// Prints the protocol's floor of one capture of logger-sim's default scenario at wire rate, in
// seconds, for the benchmarks written as scripts.
#include <cstdio>

#include "tests/support/sim_log.h"

int main() {
  std::printf("%.3f\n", e2e::ProtocolFloorSeconds(true));
  return 0;
}
