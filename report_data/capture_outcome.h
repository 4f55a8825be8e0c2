// How a capture ended, as its block in the report shows it: complete (its audit section is
// there), or cut short in a group of stages. The report marks no stage; the groups are found
// by where the memory dumps lie (1 and 2 before them, 3 and 4 the dumps, 5 to 7 after them).
#pragma once

#include <cstddef>
#include <string>

// The last group with lines of a block of `lines` reply lines whose dumps lie in
// [memoryBegin, memoryEnd): 0 for stages 1 and 2, 1 for 3 and 4, 2 for 5 to 7; -1 for none.
int GroupCaptureEndedIn(std::size_t lines, std::size_t memoryBegin, std::size_t memoryEnd);

// "complete", "failed before the logger answered", "failed in stage 3, 4 or 5", ...
std::string OutcomeInWords(bool complete, int endedInGroup);
