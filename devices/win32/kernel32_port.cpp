// The system's serial ports behind the communications handles on Windows: each call of the
// device handed on to kernel32 with the same arguments, the records copied between the
// program's own declarations (comm_types.h) and the system's, which have the same layout, and
// kernel32's error kept as the device's failure.
#include <cstring>
#include <memory>
#include <string>

#include "devices/serial_device.h"
#include "platform/win32_lean.h"
#include "platform/win32_wide_text.h"

// CopyRecord copies raw bytes, so a declaration that drifts in size from the system's must stop
// the build here. Equal size does not prove equal field order; a change to a record needs that
// checked by hand.
static_assert(sizeof(comm::DCB) == sizeof(::DCB));
static_assert(sizeof(comm::COMSTAT) == sizeof(::COMSTAT));
static_assert(sizeof(comm::COMMPROP) == sizeof(::COMMPROP));
static_assert(sizeof(comm::COMMTIMEOUTS) == sizeof(::COMMTIMEOUTS));

namespace {

// The system's words for `code`, and a hint where the operator can do something about it.
std::string SystemWords(DWORD code) {
  wchar_t text[512] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 in the text, since no arguments are passed for
  // them. A length of 0 means no text was found, and the number stands in for it.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 512, nullptr);
  std::string words =
      length > 0 ? Utf8FromWide(std::wstring(text, length)) : "error " + std::to_string(code);
  // System messages usually end with a line break; it is cut so that the hint below, or a caller's
  // text, continues on the same line.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  if (code == ERROR_ACCESS_DENIED) words += " (is another program using the port?)";
  return words;
}

// Sorts the system's codes into the kinds that callers of any device can tell apart; the code
// itself travels beside the kind in SystemFailure, so nothing is lost under Other.
DeviceFailure::Kind KindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return DeviceFailure::Kind::NoDevice;
    case ERROR_ACCESS_DENIED:
      return DeviceFailure::Kind::AccessDenied;
    case ERROR_SHARING_VIOLATION:
      return DeviceFailure::Kind::InUse;
    case ERROR_INVALID_HANDLE:
      return DeviceFailure::Kind::BadHandle;
    case ERROR_INVALID_PARAMETER:
      return DeviceFailure::Kind::InvalidArgument;
    case ERROR_NOT_SUPPORTED:
      return DeviceFailure::Kind::NotSupported;
    case ERROR_DEVICE_NOT_CONNECTED:
      return DeviceFailure::Kind::Gone;
    default:
      return DeviceFailure::Kind::Other;
  }
}

// The failure of the kernel32 call that just failed.
DeviceFailure SystemFailure() {
  // Read before anything else: SystemWords calls into the system too and could overwrite the
  // thread's last error.
  const DWORD code = ::GetLastError();
  return {KindOf(code), SystemWords(code), code};
}

// Works in both directions, to the system's record and from it; both types must be plain data of
// the same size.
template <typename Ours, typename Theirs>
void CopyRecord(Ours& to, const Theirs& from) {
  static_assert(sizeof(Ours) == sizeof(Theirs));
  std::memcpy(&to, &from, sizeof to);
}

// Owns the handle from construction until the destructor closes it. Copying is deleted because two
// owners would close the same handle twice.
class Kernel32Port final : public CommDevice {
 public:
  explicit Kernel32Port(HANDLE handle) : Handle(handle) {}
  ~Kernel32Port() override { ::CloseHandle(Handle); }
  Kernel32Port(const Kernel32Port&) = delete;
  Kernel32Port& operator=(const Kernel32Port&) = delete;

  bool GetProperties(comm::COMMPROP& properties) override {
    ::COMMPROP theirs{};
    if (!::GetCommProperties(Handle, &theirs)) return Failed();
    CopyRecord(properties, theirs);
    return true;
  }
  bool Setup(comm::DWORD inQueue, comm::DWORD outQueue) override {
    // The right side of || runs only when the call returned zero, so Failed() reads the error
    // straight after the call that set it. The other one-line calls follow the same pattern.
    return ::SetupComm(Handle, inQueue, outQueue) || Failed();
  }
  bool GetState(comm::DCB& dcb) override {
    ::DCB theirs{};
    // The caller's record goes in first, so what it has set, such as the length field, is there
    // when the system fills the rest. On failure `dcb` stays as it was.
    CopyRecord(theirs, dcb);
    if (!::GetCommState(Handle, &theirs)) return Failed();
    CopyRecord(dcb, theirs);
    return true;
  }
  bool SetState(const comm::DCB& dcb) override {
    ::DCB theirs{};
    // SetCommState takes a pointer to non-const, so it gets a copy and the caller's record cannot
    // change.
    CopyRecord(theirs, dcb);
    return ::SetCommState(Handle, &theirs) || Failed();
  }
  bool ClearError(comm::DWORD& errors, comm::COMSTAT& status) override {
    DWORD flags = 0;
    ::COMSTAT theirs{};
    if (!::ClearCommError(Handle, &flags, &theirs)) return Failed();
    // Both results are handed over only after success; a failed call leaves the caller's values
    // alone.
    errors = flags;
    CopyRecord(status, theirs);
    return true;
  }
  // The driver keeps the time-outs it was given (SetTimeouts); every read and write is by them.
  bool Read(void* buffer, comm::DWORD count, comm::DWORD& read,
            const comm::COMMTIMEOUTS& /*timeouts*/) override {
    DWORD moved = 0;
    // No OVERLAPPED is passed, so the call blocks until the bytes or the driver's time-outs end
    // it. A time-out is a success with fewer bytes than asked, possibly 0, so callers must look at
    // `read`.
    const bool ok = ::ReadFile(Handle, buffer, count, &moved, nullptr) != 0;
    read = moved;
    return ok || Failed();
  }
  bool Write(const void* buffer, comm::DWORD count, comm::DWORD& written,
             const comm::COMMTIMEOUTS& /*timeouts*/) override {
    DWORD moved = 0;
    const bool ok = ::WriteFile(Handle, buffer, count, &moved, nullptr) != 0;
    // Set on failure as well, so the caller learns how much went out before the error.
    written = moved;
    return ok || Failed();
  }
  bool Escape(comm::DWORD function) override {
    return ::EscapeCommFunction(Handle, function) || Failed();
  }
  bool Purge(comm::DWORD flags) override { return ::PurgeComm(Handle, flags) || Failed(); }
  bool SetTimeouts(const comm::COMMTIMEOUTS& timeouts) override {
    ::COMMTIMEOUTS theirs{};
    CopyRecord(theirs, timeouts);
    return ::SetCommTimeouts(Handle, &theirs) || Failed();
  }

 private:
  bool Failed() { return Fail(SystemFailure()); }

  HANDLE Handle;
};

}  // namespace

std::unique_ptr<CommDevice> OpenSerialDevice(const std::string& name, DeviceFailure& failure) {
  // Share mode 0 makes the open exclusive: while this handle lives, another open of the port
  // fails. The name is passed as it stands, so a port above COM9 needs its full device form from
  // the caller.
  HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; a null check would let a
  // failed open through.
  if (handle == INVALID_HANDLE_VALUE) {
    failure = SystemFailure();
    return nullptr;
  }
  return std::make_unique<Kernel32Port>(handle);
}
