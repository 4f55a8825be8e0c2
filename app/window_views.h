// What the window shows of reports in the user's browser: the view after a capture (--view),
// and reports looked at without capturing (--view-report).
#pragma once

#include <string>
#include <vector>

#include "ports/resolved_device.h"

// "--view" anywhere in the window program's argument text, as "-p" is found.
bool AsksForViewAfterCapture(const std::string& argumentText);
// The arguments (after the program's name) begin with "--view-report".
bool AsksForReportView(const std::vector<std::string>& arguments);

// Where the view of a report goes after a capture: beside it, with ".html" in place of its
// extension.
std::string ViewBesideReport(const std::string& report);
// Names in the user's cache that stand for `text` alone, stable from run to run: below
// `folder`, the text with letters, digits, '.' and '-' as they are and every other byte as '_'
// and its two hexadecimal digits, cut into names of at most 200 characters (folders, and the
// last). Two texts never give the same names.
std::vector<std::string> CachedNameParts(const std::string& folder, const std::string& text);
// Where the view of `report` goes in the user's cache: "views", then the parts of the report's
// full path, the last with ".html"; so that every report keeps a view of its own.
std::vector<std::string> CachedViewName(const std::string& report);

// After a capture: the view written beside the report (or into the cache when that is the
// report itself or cannot be written) and opened in the browser; an error box when it cannot.
// `device` is what the port stood for: a device server's address is named on the view.
void ShowViewAfterCapture(const std::string& report, const ResolvedDevice& device);

// --view-report's files and folders (none: the open dialog asks for them). One report: its
// view; several, or a folder: the overview of them all. Written into the user's cache and
// opened in the browser; an error box for what is no report or cannot be read.
void ShowReportViews(std::vector<std::string> paths);
