// The sections of a report's view, one file each; each takes the model as it is.
#pragma once

#include "report_data/text_output.h"
#include "report_data/view/view_model.h"

// #health: the findings and facts of the newest complete capture.
void WriteHealthSection(const ViewModel& model, TextOutput& out);
// #summary: the file's captures and the newest capture's outcome with its stages.
void WriteSummarySection(const ViewModel& model, TextOutput& out);
// #new: the entries the capture before did not have.
void WriteNewEntriesSection(const ViewModel& model, TextOutput& out);
// #audit: the newest complete capture's entries, with the controls the script brings to life.
void WriteAuditTableSection(const ViewModel& model, TextOutput& out);
// #timeline: the entries on a time axis, a lane per direction.
void WriteTimelineSection(const ViewModel& model, TextOutput& out);
// #memory: the memory image the dumps rebuilt.
void WriteMemorySection(const ViewModel& model, TextOutput& out);
// #captures: every capture of the file.
void WriteCapturesSection(const ViewModel& model, TextOutput& out);
// #lines: the reply lines of the newest captures, folded by stage.
void WriteLinesSection(const ViewModel& model, TextOutput& out);
