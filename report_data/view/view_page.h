// The page of a report's view: its frame (head, policy, style, navigation, script) and its
// sections in order, each laid out from the model.
#pragma once

#include <string>
#include <string_view>

#include "report_data/text_output.h"
#include "report_data/view/view_model.h"

void WriteViewPage(const ViewModel& model, TextOutput& out);

// What every page of the program begins and ends with: the policy that admits only its own
// style and script, the style; the script, after the page's main element.
void WritePageHead(const std::string& title, TextOutput& out);
// The same with a style sheet of the page's own after the view's, admitted by its hash too.
void WritePageHead(const std::string& title, TextOutput& out, std::string_view style,
                   std::string_view styleHash);
// What the head of each such page holds, whatever the program's version: how a page of ours is
// told from another file of the same name.
inline constexpr std::string_view kViewGeneratorMark =
    R"(<meta name="generator" content="Quorvane)";
void WritePageEnd(TextOutput& out);

// Whether `name` in `folder` is free for a page: nothing is there, or a page of the program's
// (a regular file whose head holds the mark). A link or FIFO there is never opened.
bool IsOwnPageOrNothing(const FolderHandle& folder, const std::string& name);
