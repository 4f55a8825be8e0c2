// The page of a report's view: its frame (head, policy, style, navigation, script) and its
// sections in order, each laid out from the model.
#pragma once

#include "report_data/text_output.h"
#include "report_data/view/view_model.h"

void WriteViewPage(const ViewModel& model, TextOutput& out);
