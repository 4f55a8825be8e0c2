#include "serial/commport.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kQueueBytes = 2048;
// A write of the paced command bytes takes a millisecond; one that has not gone in two
// seconds will not go.
constexpr DWORD kWriteLimitMs = 2000;
// Reads return at once with what the driver holds, so that no read waits for bytes that
// will never come (a device lost between the status query and the read).
constexpr COMMTIMEOUTS kReadAtOnce{MAXDWORD, 0, 0, 0, kWriteLimitMs};
// A wait for input is a read of one byte that returns as soon as one has come or the time is
// up: the wait happens in the driver. Slices of at most this long, so that a stop request is
// seen in time where the system cannot wake the wait for it.
constexpr std::uint32_t kLongestWaitMs = 250;

COMMTIMEOUTS WaitingFor(std::uint32_t ms) {
  return {MAXDWORD, MAXDWORD, static_cast<DWORD>(std::max<std::uint32_t>(ms, 1)), 0, kWriteLimitMs};
}

}  // namespace

COMMPORT::COMMPORT()
    : Dcb{}, DeviceHandle(INVALID_HANDLE_VALUE), CommStatus{}, CommProperties{}, PortNumber(0) {}

COMMPORT::~COMMPORT() { Close(); }

int COMMPORT::IsOpen() { return DeviceHandle != INVALID_HANDLE_VALUE ? 1 : 0; }

int COMMPORT::Write(const void* bytes, int count) {
  if (!IsOpen()) return 0;
  DWORD written = 0;
  if (!WriteFile(DeviceHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) MarkLost();
  return static_cast<int>(written);
}

int COMMPORT::Read(void* buffer, int count) {
  if (!IsOpen() || count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  int taken = 0;
  if (HasLookahead) {
    out[taken++] = Lookahead;
    HasLookahead = false;
    if (taken == count) return taken;
  }
  DWORD read = 0;
  if (!ReadFile(DeviceHandle, out + taken, static_cast<DWORD>(count - taken), &read, nullptr)) {
    MarkLost();
  }
  return taken + static_cast<int>(read);
}

int COMMPORT::BytesAvailable() {
  UpdateCommStatus();
  if (!IsOpen()) return 0;
  return static_cast<int>(CommStatus.cbInQue) + (HasLookahead ? 1 : 0);
}

void COMMPORT::Close() {
  if (!IsOpen()) return;
  CloseHandle(DeviceHandle);
  DeviceHandle = INVALID_HANDLE_VALUE;
  Lost = false;
  HasLookahead = false;
}

int COMMPORT::SetBreak() { return Escape(SETBREAK); }
int COMMPORT::ClearBreak() { return Escape(CLRBREAK); }
int COMMPORT::SetDtr() { return Escape(SETDTR); }
int COMMPORT::ClearDtr() { return Escape(CLRDTR); }
int COMMPORT::SetRts() { return Escape(SETRTS); }
int COMMPORT::ClearRts() { return Escape(CLRRTS); }

int COMMPORT::SetBaudRate(int baudRate) {
  Dcb.BaudRate = static_cast<DWORD>(baudRate);
  return ApplyDcb();
}

std::uint32_t COMMPORT::GetBaudRate() { return Dcb.BaudRate; }

int COMMPORT::PurgeTransmit() { return PurgeComm(DeviceHandle, PURGE_TXCLEAR) ? 1 : 0; }

int COMMPORT::GetTimeouts(COMMTIMEOUTS& timeouts) {
  return GetCommTimeouts(DeviceHandle, &timeouts) ? 1 : 0;
}

int COMMPORT::SetTimeouts(COMMTIMEOUTS timeouts) {
  if (!SetCommTimeouts(DeviceHandle, &timeouts)) return 0;
  ReadTimeouts = timeouts;
  return 1;
}

void COMMPORT::WaitForInput(std::uint32_t ms) {
  if (!IsOpen() || Lost || HasLookahead) return;
  COMMTIMEOUTS waiting = WaitingFor(std::min(ms, kLongestWaitMs));
  if (!SetCommTimeouts(DeviceHandle, &waiting)) {
    MarkLost();
    return;
  }
  unsigned char byte = 0;
  DWORD got = 0;
  const BOOL read = ReadFile(DeviceHandle, &byte, 1, &got, nullptr);
  // The byte that ended the wait is kept, and counted as waiting, until Read takes it.
  if (read && got == 1) {
    Lookahead = byte;
    HasLookahead = true;
  }
  if (!read || !SetCommTimeouts(DeviceHandle, &ReadTimeouts)) MarkLost();
}

int COMMPORT::ConnectionLost() { return IsOpen() && Lost ? 1 : 0; }

int COMMPORT::Open(const char* deviceName, int baudRate) {
  Lost = false;
  HasLookahead = false;
  DeviceHandle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsOpen()) {
    LastOpenFailure = LastCommErrorText();
    return 0;
  }
  const bool configured = [&] {
    if (!GetCommProperties(DeviceHandle, &CommProperties)) return false;
    if (!SetupComm(DeviceHandle, kQueueBytes, kQueueBytes)) return false;
    std::memset(&Dcb, 0, sizeof Dcb);
    Dcb.DCBlength = sizeof Dcb;
    if (!GetCommState(DeviceHandle, &Dcb)) return false;
    Dcb.BaudRate = static_cast<DWORD>(baudRate);
    Dcb.fBinary = 1;
    Dcb.fParity = 0;
    Dcb.fOutxCtsFlow = 0;
    Dcb.fOutxDsrFlow = 0;
    Dcb.fDtrControl = DTR_CONTROL_ENABLE;
    Dcb.fDsrSensitivity = 0;
    Dcb.fTXContinueOnXoff = 1;
    Dcb.fOutX = 0;
    Dcb.fInX = 0;
    Dcb.fErrorChar = 0;
    Dcb.fNull = 0;
    Dcb.fRtsControl = RTS_CONTROL_ENABLE;
    Dcb.fAbortOnError = 0;
    Dcb.ByteSize = 8;
    Dcb.Parity = NOPARITY;
    Dcb.StopBits = ONESTOPBIT;
    if (ApplyDcb() == 0) return false;
    // Whatever time-outs the driver had before: no read may wait for ever.
    ReadTimeouts = kReadAtOnce;
    return SetCommTimeouts(DeviceHandle, &ReadTimeouts) != 0;
  }();
  if (!configured) {
    // A device that opened but would not take the settings is no usable port: close it
    // again rather than leave it half open.
    LastOpenFailure = LastCommErrorText();
    Close();
    return 0;
  }
  LastOpenFailure.clear();
  return IsOpen();
}

int COMMPORT::OpenPort(std::uint8_t portNumber, int baudRate) {
  Close();
  PortNumber = portNumber;
  char deviceName[12];
  wsprintfA(deviceName, "COM%d:", static_cast<int>(PortNumber));
  if (Open(deviceName, baudRate)) return 1;
  wsprintfA(deviceName, "\\\\.\\COM%d", static_cast<int>(PortNumber));
  return Open(deviceName, baudRate);
}

int COMMPORT::OpenDevice(const char* deviceName, int baudRate) {
  Close();
  return Open(deviceName, baudRate);
}

DWORD COMMPORT::UpdateCommStatus() {
  DWORD errors = 0;
  if (!ClearCommError(DeviceHandle, &errors, &CommStatus)) {
    // A stale count would have the reader take bytes that never came, for ever.
    CommStatus.cbInQue = 0;
    if (IsOpen()) MarkLost();
  }
  return errors;
}

int COMMPORT::ApplyDcb() { return SetCommState(DeviceHandle, &Dcb) ? 1 : 0; }

int COMMPORT::Escape(DWORD function) {
  if (!IsOpen()) return 0;
  return EscapeCommFunction(DeviceHandle, function) ? 1 : 0;
}

void COMMPORT::MarkLost() { Lost = true; }
