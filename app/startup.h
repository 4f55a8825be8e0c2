#pragma once

#include <string>
#include <vector>

// Start-up of the window program: the application, its title, the main window, the "-p"
// option, the message loop. `arguments` are the same as a list (program name first), for
// "--view-report FILE...". Returns the exit status, which is always 0.
int RunWindowProgram(const std::string& argumentText,
                     const std::vector<std::string>& arguments = {});
