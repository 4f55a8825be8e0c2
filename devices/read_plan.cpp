#include "devices/read_plan.h"

ReadPlan PlanRead(const comm::COMMTIMEOUTS& timeouts, comm::DWORD count) {
  ReadPlan plan;
  const comm::DWORD interval = timeouts.ReadIntervalTimeout;
  const comm::DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
  const comm::DWORD constant = timeouts.ReadTotalTimeoutConstant;
  if (interval == comm::kMaxDword && multiplier == 0 && constant == 0) {
    plan.WaitsForFirstByte = false;
    plan.EndsWithFirstBytes = true;
    return plan;
  }
  if (interval == comm::kMaxDword && multiplier == comm::kMaxDword) {
    // Returns with the first bytes, waiting for them up to the constant.
    if (constant != 0) plan.TotalMs = constant;
    plan.EndsWithFirstBytes = true;
    return plan;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(multiplier) * count + constant;
  if (total != 0) plan.TotalMs = total;
  // MAXDWORD as the interval means none here; 0 means it is not used.
  if (interval != 0 && interval != comm::kMaxDword) plan.QuietMs = interval;
  return plan;
}
