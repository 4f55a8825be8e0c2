// The folders that belong to the user running the program.
#pragma once

#include <string>

#include "platform/folder.h"

// The program's own folder in the user's cache (XDG_CACHE_HOME or ~/.cache on Linux,
// LOCALAPPDATA on Windows), made when missing and kept to the user alone: for files the
// program writes for the user to look at, never in a folder that others share. The base may
// be a folder others may write (the user's choice); the program's folder in it is reached
// without following a link and must be the user's alone. False with the reason when there is
// none or it is not the user's.
bool UserCacheFolder(FolderHandle& folder, std::string& reason);
