#include "serial/commport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "serial/comm.h"

// The communications API by its Win32 names, in this file alone.
using namespace comm;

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

COMMTIMEOUTS RecordOf(const ChannelTimeouts& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

ChannelTimeouts TimeoutsOf(const COMMTIMEOUTS& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

}  // namespace

struct COMMPORT::Channel {
  DCB Dcb{};
  HANDLE DeviceHandle = INVALID_HANDLE_VALUE;
  COMSTAT CommStatus{};
  COMMPROP CommProperties{};
  std::uint8_t PortNumber = 0;
  bool Lost = false;
  // Bytes read from the driver that Read has not taken yet: what ended the last wait, or
  // what one read fetched while the reader takes a byte at a time.
  std::array<unsigned char, 512> Pending{};
  std::size_t PendingHead = 0;
  std::size_t PendingTail = 0;
  COMMTIMEOUTS CurrentTimeouts{};
  DeviceFailure LastOpenFailure;
  CommDeviceOpener Opener;  // empty: CreateFileA's own

  std::size_t PendingBytes() const { return PendingTail - PendingHead; }
  void ForgetPending() { PendingHead = PendingTail = 0; }
};

COMMPORT::COMMPORT() : State(std::make_unique<Channel>()) {}

COMMPORT::COMMPORT(CommDeviceOpener opener) : COMMPORT() { State->Opener = std::move(opener); }

COMMPORT::~COMMPORT() { Close(); }

int COMMPORT::IsOpen() { return State->DeviceHandle != INVALID_HANDLE_VALUE ? 1 : 0; }

int COMMPORT::Write(const void* bytes, int count) {
  if (!IsOpen()) return 0;
  DWORD written = 0;
  if (!WriteFile(State->DeviceHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
    MarkLost();
  }
  return static_cast<int>(written);
}

int COMMPORT::Read(void* buffer, int count) {
  if (!IsOpen() || count <= 0) return 0;
  Channel& port = *State;
  auto* out = static_cast<unsigned char*>(buffer);
  const std::size_t taken =
      std::min<std::size_t>(port.PendingBytes(), static_cast<std::size_t>(count));
  std::memcpy(out, port.Pending.data() + port.PendingHead, taken);
  port.PendingHead += taken;
  if (taken == static_cast<std::size_t>(count)) return static_cast<int>(taken);
  // The rest from the driver: what the last status query counted comes at once; without such
  // a count the read waits for a first byte, but not for long.
  const DWORD rest = static_cast<DWORD>(static_cast<std::size_t>(count) - taken);
  const DWORD queued = std::max(port.CommStatus.cbInQue, rest);
  Fetch(std::min(queued, static_cast<DWORD>(port.Pending.size())), kLongestWaitMs);
  port.CommStatus.cbInQue = 0;
  const std::size_t more =
      std::min<std::size_t>(port.PendingBytes(), static_cast<std::size_t>(count) - taken);
  std::memcpy(out + taken, port.Pending.data() + port.PendingHead, more);
  port.PendingHead += more;
  return static_cast<int>(taken + more);
}

// While the channel holds bytes it has fetched, those are what is available: the reader asks
// for every byte it takes, and a status query each time would cost a system call a byte (on
// Windows under Wine a round trip to the wineserver). The driver is asked once they are taken.
int COMMPORT::BytesAvailable() {
  if (IsOpen() && State->PendingBytes() > 0) return static_cast<int>(State->PendingBytes());
  UpdateCommStatus();
  return IsOpen() ? static_cast<int>(State->CommStatus.cbInQue) : 0;
}

void COMMPORT::Close() {
  if (!IsOpen()) return;
  CloseHandle(State->DeviceHandle);
  State->DeviceHandle = INVALID_HANDLE_VALUE;
  State->Lost = false;
  State->ForgetPending();
}

int COMMPORT::SetBreak() { return Escape(SETBREAK); }
int COMMPORT::ClearBreak() { return Escape(CLRBREAK); }
int COMMPORT::SetDtr() { return Escape(SETDTR); }
int COMMPORT::ClearDtr() { return Escape(CLRDTR); }
int COMMPORT::SetRts() { return Escape(SETRTS); }
int COMMPORT::ClearRts() { return Escape(CLRRTS); }

int COMMPORT::SetBaudRate(int baudRate) {
  State->Dcb.BaudRate = static_cast<DWORD>(baudRate);
  return ApplyDcb();
}

std::uint32_t COMMPORT::GetBaudRate() { return State->Dcb.BaudRate; }

int COMMPORT::PurgeTransmit() { return PurgeComm(State->DeviceHandle, PURGE_TXCLEAR) ? 1 : 0; }

int COMMPORT::GetTimeouts(ChannelTimeouts& timeouts) {
  COMMTIMEOUTS record{};
  if (!GetCommTimeouts(State->DeviceHandle, &record)) return 0;
  timeouts = TimeoutsOf(record);
  return 1;
}

int COMMPORT::SetTimeouts(ChannelTimeouts timeouts) {
  COMMTIMEOUTS record = RecordOf(timeouts);
  if (!SetCommTimeouts(State->DeviceHandle, &record)) return 0;
  State->CurrentTimeouts = record;
  return 1;
}

// The bytes that end the wait are kept, and counted as waiting, until Read takes them.
void COMMPORT::WaitForInput(std::uint32_t ms) {
  if (!IsOpen() || State->Lost || State->PendingBytes() > 0) return;
  Fetch(static_cast<DWORD>(State->Pending.size()), ms);
}

// One read of up to `count` bytes: it waits up to `waitMs` (at most a quarter second) for
// the first and ends once the line has been quiet for a moment after the last. The driver's
// time-outs are set only when they change: while a reply streams in, every wait is a quarter
// second.
void COMMPORT::Fetch(std::uint32_t count, std::uint32_t waitMs) {
  Channel& port = *State;
  const COMMTIMEOUTS wanted = ReadWithin(waitMs);
  if (!SameTimeouts(wanted, port.CurrentTimeouts)) {
    COMMTIMEOUTS timeouts = wanted;
    if (!SetCommTimeouts(port.DeviceHandle, &timeouts)) {
      MarkLost();
      return;
    }
    port.CurrentTimeouts = wanted;
  }
  port.ForgetPending();
  DWORD got = 0;
  if (!ReadFile(port.DeviceHandle, port.Pending.data(), count, &got, nullptr)) MarkLost();
  port.PendingTail = got;
}

int COMMPORT::ConnectionLost() { return IsOpen() && State->Lost ? 1 : 0; }

int COMMPORT::Open(const char* deviceName, int baudRate) {
  Channel& port = *State;
  port.Lost = false;
  port.ForgetPending();
  port.DeviceHandle =
      port.Opener
          ? CreateFileThrough(port.Opener, deviceName, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)
          : CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsOpen()) {
    port.LastOpenFailure = LastCommFailure();
    return 0;
  }
  const bool configured = [&] {
    if (!GetCommProperties(port.DeviceHandle, &port.CommProperties)) return false;
    if (!SetupComm(port.DeviceHandle, kQueueBytes, kQueueBytes)) return false;
    std::memset(&port.Dcb, 0, sizeof port.Dcb);
    port.Dcb.DCBlength = sizeof port.Dcb;
    if (!GetCommState(port.DeviceHandle, &port.Dcb)) return false;
    DCB& dcb = port.Dcb;
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (ApplyDcb() == 0) return false;
    // Whatever time-outs the driver had before: no read may wait for ever.
    port.CurrentTimeouts = ReadWithin(kLongestWaitMs);
    return SetCommTimeouts(port.DeviceHandle, &port.CurrentTimeouts) != 0;
  }();
  if (!configured) {
    // A device that opened but would not take the settings is no usable port: close it
    // again rather than leave it half open.
    port.LastOpenFailure = LastCommFailure();
    Close();
    return 0;
  }
  port.LastOpenFailure = {};
  return IsOpen();
}

int COMMPORT::OpenPort(std::uint8_t portNumber, int baudRate) {
  Close();
  State->PortNumber = portNumber;
  char deviceName[12];
  wsprintfA(deviceName, "COM%d:", static_cast<int>(State->PortNumber));
  if (Open(deviceName, baudRate)) return 1;
  wsprintfA(deviceName, "\\\\.\\COM%d", static_cast<int>(State->PortNumber));
  return Open(deviceName, baudRate);
}

int COMMPORT::OpenDevice(const char* deviceName, int baudRate) {
  Close();
  return Open(deviceName, baudRate);
}

const DeviceFailure& COMMPORT::OpenFailure() const { return State->LastOpenFailure; }

ResolvedDevice COMMPORT::Device() {
  return IsOpen() ? OpenedDevice(State->DeviceHandle) : ResolvedDevice::Named("");
}

DeviceSide& COMMPORT::Side() { return IsOpen() ? SideOf(State->DeviceHandle) : NoDeviceSide(); }

std::uint32_t COMMPORT::UpdateCommStatus() {
  DWORD errors = 0;
  if (!ClearCommError(State->DeviceHandle, &errors, &State->CommStatus)) {
    // A stale count would have the reader take bytes that never came, for ever.
    State->CommStatus.cbInQue = 0;
    if (IsOpen()) MarkLost();
  }
  return errors;
}

int COMMPORT::ApplyDcb() { return SetCommState(State->DeviceHandle, &State->Dcb) ? 1 : 0; }

int COMMPORT::Escape(std::uint32_t function) {
  if (!IsOpen()) return 0;
  return EscapeCommFunction(State->DeviceHandle, function) ? 1 : 0;
}

void COMMPORT::MarkLost() { State->Lost = true; }
