#pragma once

#include <string>
#include <vector>

// Start-up of the window program: the application, its title, the main window, the "-p"
// option, the message loop. Returns the exit status, which is always 0.
int RunWindowProgram(const std::string& argumentText);
// The same with the arguments as a list (program name first), for "--view-report FILE...".
int RunWindowProgram(const std::string& argumentText, const std::vector<std::string>& arguments);
