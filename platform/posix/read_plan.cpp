#include "platform/posix/read_plan.h"

ReadPlan PlanRead(const COMMTIMEOUTS& timeouts, DWORD count) {
  ReadPlan plan;
  const DWORD interval = timeouts.ReadIntervalTimeout;
  const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
  const DWORD constant = timeouts.ReadTotalTimeoutConstant;
  if (interval == MAXDWORD && multiplier == 0 && constant == 0) {
    plan.WaitsForFirstByte = false;
    plan.EndsWithFirstBytes = true;
    return plan;
  }
  if (interval == MAXDWORD && multiplier == MAXDWORD) {
    // Returns with the first bytes, waiting for them up to the constant.
    if (constant != 0) plan.TotalMs = constant;
    plan.EndsWithFirstBytes = true;
    return plan;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(multiplier) * count + constant;
  if (total != 0) plan.TotalMs = total;
  // MAXDWORD as the interval means none here; 0 means it is not used.
  if (interval != 0 && interval != MAXDWORD) plan.QuietMs = interval;
  return plan;
}
