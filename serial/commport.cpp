#include "serial/commport.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kQueueBytes = 2048;
// A write of the paced command bytes takes a millisecond; one that has not gone in two
// seconds will not go.
constexpr DWORD kWriteLimitMs = 2000;
// Every read returns within a quarter second at most, so that no read waits for ever for
// bytes that will never come (a device lost between the status query and the read). A stop
// request is seen in that time too where the system cannot wake the wait for it.
constexpr std::uint32_t kLongestWaitMs = 250;
// A read takes what streams in without a pause: it ends once the line has been quiet this
// long after a byte. At 9600 baud a byte takes 1.04 ms, so a reply comes as a few reads, not
// as one wake-up, one read and one status query a byte; its end is seen this much later.
constexpr DWORD kQuietAfterByteMs = 2;

// A read that waits up to `ms` for its first byte and then gathers the bytes that follow
// without a pause. Waits for input are such reads: the wait is in the driver.
COMMTIMEOUTS ReadWithin(std::uint32_t ms) {
  return {kQuietAfterByteMs, 0,
          static_cast<DWORD>(std::clamp<std::uint32_t>(ms, 1, kLongestWaitMs)), 0, kWriteLimitMs};
}

bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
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
  std::size_t taken = std::min<std::size_t>(PendingBytes(), static_cast<std::size_t>(count));
  std::memcpy(out, Pending.data() + PendingHead, taken);
  PendingHead += taken;
  if (taken == static_cast<std::size_t>(count)) return static_cast<int>(taken);
  // The rest from the driver: what the last status query counted comes at once; without such
  // a count the read waits for a first byte, but not for long.
  const DWORD rest = static_cast<DWORD>(static_cast<std::size_t>(count) - taken);
  const DWORD queued = std::max(CommStatus.cbInQue, rest);
  Fetch(std::min(queued, static_cast<DWORD>(Pending.size())), kLongestWaitMs);
  CommStatus.cbInQue = 0;
  const std::size_t more =
      std::min<std::size_t>(PendingBytes(), static_cast<std::size_t>(count) - taken);
  std::memcpy(out + taken, Pending.data() + PendingHead, more);
  PendingHead += more;
  return static_cast<int>(taken + more);
}

// While the channel holds bytes it has fetched, those are what is available: the reader asks
// for every byte it takes, and a status query each time would cost a system call a byte (on
// Windows under Wine a round trip to the wineserver). The driver is asked once they are taken.
int COMMPORT::BytesAvailable() {
  if (IsOpen() && PendingBytes() > 0) return static_cast<int>(PendingBytes());
  UpdateCommStatus();
  return IsOpen() ? static_cast<int>(CommStatus.cbInQue) : 0;
}

void COMMPORT::Close() {
  if (!IsOpen()) return;
  CloseHandle(DeviceHandle);
  DeviceHandle = INVALID_HANDLE_VALUE;
  Lost = false;
  PendingHead = PendingTail = 0;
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
  CurrentTimeouts = timeouts;
  return 1;
}

// The bytes that end the wait are kept, and counted as waiting, until Read takes them.
void COMMPORT::WaitForInput(std::uint32_t ms) {
  if (!IsOpen() || Lost || PendingBytes() > 0) return;
  Fetch(static_cast<DWORD>(Pending.size()), ms);
}

// One read of up to `count` bytes: it waits up to `waitMs` (at most a quarter second) for
// the first and ends once the line has been quiet for a moment after the last. The driver's
// time-outs are set only when they change: while a reply streams in, every wait is a quarter
// second.
void COMMPORT::Fetch(DWORD count, std::uint32_t waitMs) {
  const COMMTIMEOUTS wanted = ReadWithin(waitMs);
  if (!SameTimeouts(wanted, CurrentTimeouts)) {
    COMMTIMEOUTS timeouts = wanted;
    if (!SetCommTimeouts(DeviceHandle, &timeouts)) {
      MarkLost();
      return;
    }
    CurrentTimeouts = wanted;
  }
  PendingHead = PendingTail = 0;
  DWORD got = 0;
  if (!ReadFile(DeviceHandle, Pending.data(), count, &got, nullptr)) MarkLost();
  PendingTail = got;
}

int COMMPORT::ConnectionLost() { return IsOpen() && Lost ? 1 : 0; }

int COMMPORT::Open(const char* deviceName, int baudRate) {
  Lost = false;
  PendingHead = PendingTail = 0;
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
    CurrentTimeouts = ReadWithin(kLongestWaitMs);
    return SetCommTimeouts(DeviceHandle, &CurrentTimeouts) != 0;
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
