// The folders that belong to the user running the program.
#pragma once

#include <string>

// The program's own folder in the user's cache (XDG_CACHE_HOME or ~/.cache on Linux,
// LOCALAPPDATA on Windows), made when missing and kept to the user alone: for files the
// program writes for the user to look at, never in a folder that others share. False with
// the reason when there is none or it is not the user's.
bool UserCacheFolder(std::string& folder, std::string& reason);
