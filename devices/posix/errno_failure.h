// A POSIX device's failures as the program reports them: the kind of an errno, and the words
// for people, with a hint where the operator can do something about it.
#pragma once

#include "devices/device_failure.h"

// The failure `error` (an errno; 0 counts as an input/output error) stands for.
DeviceFailure FailureOfErrno(int error);
