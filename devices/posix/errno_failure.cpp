/*
 * Two separate switches over the same errno, one for the kind and one for the words, meet in
 * FailureOfErrno; each has a default, so an unlisted errno still yields a failure.
 */
#include "devices/posix/errno_failure.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

DeviceFailure::Kind KindOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return DeviceFailure::Kind::NoDevice;
    case EACCES:
    case EPERM:
      return DeviceFailure::Kind::AccessDenied;
    case EBUSY:
    // Equal to EAGAIN on Linux, where a separate EAGAIN case would not compile.
    case EWOULDBLOCK:
      return DeviceFailure::Kind::InUse;
    case EBADF:
      return DeviceFailure::Kind::BadHandle;
    case EINVAL:
      return DeviceFailure::Kind::InvalidArgument;
    case ENOTTY:
      return DeviceFailure::Kind::NotSupported;
    case EIO:
      return DeviceFailure::Kind::Gone;
    default:
      return DeviceFailure::Kind::Other;
  }
}

std::string WordsOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      // Debian gives serial ports to the group dialout; membership counts from the next login.
      return "Permission denied: serial ports are for the users of the group dialout; add yours "
             "and log in again:\n  sudo usermod -aG dialout $USER";
    case EBUSY:
      return "Device or resource busy: another program holds the port";
    case ENOTTY:
      return "not a serial device";
    case EIO:
      return "Input/output error: the device has gone away";
    default:
      // Copied into the returned string at once, as a later strerror call may overwrite its
      // buffer.
      return std::strerror(error);
  }
}

}  // namespace

DeviceFailure FailureOfErrno(int error) {
  // Left at 0, it would give Kind::Other with strerror's words for success; as EIO it gives
  // Kind::Gone.
  if (error == 0) error = EIO;
  return {KindOfErrno(error), WordsOfErrno(error)};
}
