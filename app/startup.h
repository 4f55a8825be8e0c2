#pragma once

#include <string>

// Start-up of the window program: the application, its title, the main window, the "-p"
// option, the message loop. Returns the exit status, which is always 0.
int RunWindowProgram(const std::string& argumentText);
