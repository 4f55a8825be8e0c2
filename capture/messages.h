// The texts the program shows.
#pragma once

#include "quorvane_version.h"

inline constexpr const char* kPortOpenError =
    "Could not open com port. May be in use by another application.";
inline constexpr const char* kLoggerError =
    "Could not communicate with logger. Logger may be busy or connection fault.";
inline constexpr const char* kReportOpenError = "Could not open the report file.";
// Unlike a report that would not open, this one may already hold part of the run, which the second
// sentence tells the user.
inline constexpr const char* kReportWriteError =
    "Could not write the report file. The report may be incomplete.";
// Names the cause, which the general logger text leaves open.
inline constexpr const char* kConnectionLostDetail =
    "The connection to the logger was lost (the port's device went away).";
inline constexpr const char* kDoneMessage = "Done.";
