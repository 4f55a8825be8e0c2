// What the window shows of reports in the user's browser: the view after a capture (--view),
// and reports looked at without capturing (--view-report).
#pragma once

#include <string>
#include <vector>

// "--view" anywhere in the window program's argument text, as "-p" is found.
bool AsksForViewAfterCapture(const std::string& argumentText);
// The arguments (after the program's name) begin with "--view-report".
bool AsksForReportView(const std::vector<std::string>& arguments);

// Where the view of a report goes after a capture: beside it, with ".html" in place of its
// extension.
std::string ViewBesideReport(const std::string& report);
// A name for the view of `report` in the user's cache: the report's own name, made safe,
// and a part of the hash of its full path, so that two reports of one name in different
// folders keep a view each.
std::string CachedViewName(const std::string& report);

// After a capture: the view written beside the report (or into the cache when that is the
// report itself or cannot be written) and opened in the browser; an error box when it cannot.
void ShowViewAfterCapture(const std::string& report);

// --view-report's files and folders (none: the open dialog asks for them). One report: its
// view; several, or a folder: the overview of them all. Written into the user's cache and
// opened in the browser; an error box for what is no report or cannot be read.
void ShowReportViews(std::vector<std::string> paths);
