/*
 * Infers from line positions alone how far a capture got, and words it for the reader.
 */
#include "report_data/capture_outcome.h"

int GroupCaptureEndedIn(std::size_t lines, std::size_t memoryBegin, std::size_t memoryEnd) {
  // With dumps in [3, 8), 10 lines give 2 and 8 lines give 1; without dumps, any lines counted in
  // memoryBegin give 0.
  if (lines > memoryEnd) return 2;
  if (memoryEnd > memoryBegin) return 1;
  return memoryBegin > 0 ? 0 : -1;
}

std::string OutcomeInWords(bool complete, int endedInGroup) {
  if (complete) return "complete";
  switch (endedInGroup) {
    case -1:
      return "failed before the logger answered";
    case 0:
      return "failed in stage 1, 2 or 3";
    case 1:
      return "failed in stage 3, 4 or 5";
    default:
      break;
  }
  return "failed in stage 5, 6 or 7";
}
