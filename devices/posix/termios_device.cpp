// The terminal device behind a communications handle: speeds, raw mode, the receive queue,
// reads and writes with Win32 time-outs, and the modem lines, over termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/comm_values.h"
#include "devices/posix/comm_baud.h"
#include "devices/posix/errno_failure.h"
#include "devices/read_plan.h"
#include "devices/serial_device.h"
#include "platform/posix/wait.h"
#include "ports/posix/simulator_link.h"

namespace {

// The Win32 names of the records and values this device works in.
using namespace comm;

// Modem-line ioctls that a pseudo-terminal (or a three-wire adapter) does not support are
// not a failure of the port.
bool IsMissingModemLines(int error) { return error == ENOTTY || error == EINVAL; }

speed_t StandardSpeed(DWORD rate) {
  switch (rate) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

DCB DefaultDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 8;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

class TermiosDevice final : public CommDevice {
 public:
  explicit TermiosDevice(int fd) : Fd(fd), Dcb(DefaultDcb()) {
    Received.resize(4096);
    SavedSettings = tcgetattr(Fd, &Saved) == 0;
  }

  // The device is left as it was found: its settings (a terminal opened by mistake is not left
  // raw) and its exclusive mode cleared. A device that has gone fails both, harmlessly.
  ~TermiosDevice() override {
    if (SavedSettings) tcsetattr(Fd, TCSANOW, &Saved);
    ioctl(Fd, TIOCNXCL);
    close(Fd);
  }

  bool GetProperties(COMMPROP& properties) override {
    if (!isatty(Fd)) return Failed();
    properties = {};
    properties.wPacketLength = sizeof(COMMPROP);
    properties.wPacketVersion = 2;
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    properties.dwProvCapabilities = 0xFF;
    properties.dwSettableParams = 0x7F;
    properties.dwSettableBaud = 0x1007FFFF;
    properties.wSettableData = 0x0F;
    properties.wSettableStopParity = 0x1F07;
    properties.dwCurrentRxQueue = static_cast<DWORD>(Received.size());
    return true;
  }

  bool Setup(DWORD inQueue, DWORD /*outQueue*/) override {
    if (!isatty(Fd)) return Failed();
    Compact();
    Received.resize(std::max<std::size_t>({inQueue, 64, Buffered()}));
    return true;
  }

  bool GetState(DCB& dcb) override {
    termios settings{};
    if (tcgetattr(Fd, &settings) != 0) return Failed();
    DCB result = Dcb;
    result.DCBlength = dcb.DCBlength != 0 ? dcb.DCBlength : sizeof(DCB);
    unsigned rate = 0;
    result.BaudRate = GetActualBaudRate(Fd, rate) ? rate : Dcb.BaudRate;
    switch (settings.c_cflag & CSIZE) {
      case CS5:
        result.ByteSize = 5;
        break;
      case CS6:
        result.ByteSize = 6;
        break;
      case CS7:
        result.ByteSize = 7;
        break;
      default:
        result.ByteSize = 8;
        break;
    }
    if ((settings.c_cflag & PARENB) == 0) {
      result.Parity = NOPARITY;
    } else if ((settings.c_cflag & CMSPAR) != 0) {
      result.Parity = (settings.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
      result.Parity = (settings.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    result.StopBits = (settings.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    result.fOutxCtsFlow = (settings.c_cflag & CRTSCTS) != 0;
    result.fOutX = (settings.c_iflag & IXON) != 0;
    result.fInX = (settings.c_iflag & IXOFF) != 0;
    dcb = result;
    return true;
  }

  bool SetState(const DCB& dcb) override {
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS || dcb.BaudRate == 0) {
      return Fail(FailureOfErrno(EINVAL));
    }
    termios settings{};
    if (tcgetattr(Fd, &settings) != 0) return Failed();
    ApplyRawMode(settings, dcb);
    const speed_t standard = StandardSpeed(dcb.BaudRate);
    if (standard != B0) {
      cfsetispeed(&settings, standard);
      cfsetospeed(&settings, standard);
    }
    if (tcsetattr(Fd, TCSANOW, &settings) != 0) return Failed();
    if (standard == B0 && !SetCustomBaudRate(Fd, dcb.BaudRate)) return Failed();
    if (!ApplyModemLines(dcb)) return Failed();
    Dcb = dcb;
    return true;
  }

  bool ClearError(DWORD& errors, COMSTAT& status) override {
    errors = 0;
    status = {};
    if (Buffered() == 0 && !QueryAndFill()) return Failed();
    // Called for every byte the reader takes: no system call while bytes are queued here.
    status.cbInQue = static_cast<DWORD>(Buffered());
    return true;
  }

  bool Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) override {
    read = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    const ReadPlan plan = PlanRead(timeouts, count);
    const Deadline deadline = plan.TotalMs ? Deadline::In(*plan.TotalMs) : Deadline::Never();
    while (read < count) {
      // Waiting for the first byte: poll before reading, rather than a read that finds nothing.
      if (Buffered() == 0 && read == 0 && plan.WaitsForFirstByte && !WaitReadable(deadline)) break;
      if (Buffered() == 0 && !Fill()) return Failed();
      const std::size_t take = std::min<std::size_t>(Buffered(), count - read);
      std::memcpy(out + read, Received.data() + Head, take);
      Head += take;
      read += static_cast<DWORD>(take);
      if (read == count) break;
      if (plan.EndsWithFirstBytes && (read > 0 || !plan.WaitsForFirstByte)) break;
      if (deadline.Passed()) break;
      const Deadline next =
          plan.QuietMs && read > 0 ? QuietLimit(deadline, *plan.QuietMs) : deadline;
      if (!WaitReadable(next)) break;
    }
    return true;
  }

  bool Write(const void* buffer, DWORD count, DWORD& written,
             const COMMTIMEOUTS& timeouts) override {
    written = 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    const Deadline deadline =
        TotalTimeout(static_cast<std::uint64_t>(timeouts.WriteTotalTimeoutMultiplier) * count +
                     timeouts.WriteTotalTimeoutConstant);
    while (written < count) {
      const ssize_t sent =
          RetryInterrupted([&] { return write(Fd, in + written, count - written); });
      if (sent > 0) {
        written += static_cast<DWORD>(sent);
        continue;
      }
      if (sent < 0 && errno != EAGAIN) return Failed();
      if (deadline.Passed()) break;
      short seen = 0;
      const WaitResult result = WaitForDescriptor(Fd, POLLOUT, deadline, seen);
      if (result == WaitResult::Failed) return Failed();
      if (result != WaitResult::Ready) break;
      if ((seen & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Fail(FailureOfErrno(EIO));
    }
    return true;
  }

  bool Escape(DWORD function) override {
    int lines = 0;
    switch (function) {
      case SETDTR:
        lines = TIOCM_DTR;
        return Done(ioctl(Fd, TIOCMBIS, &lines) == 0);
      case CLRDTR:
        lines = TIOCM_DTR;
        return Done(ioctl(Fd, TIOCMBIC, &lines) == 0);
      case SETRTS:
        lines = TIOCM_RTS;
        return Done(ioctl(Fd, TIOCMBIS, &lines) == 0);
      case CLRRTS:
        lines = TIOCM_RTS;
        return Done(ioctl(Fd, TIOCMBIC, &lines) == 0);
      case SETBREAK:
        return Done(ioctl(Fd, TIOCSBRK) == 0);
      case CLRBREAK:
        return Done(ioctl(Fd, TIOCCBRK) == 0);
      case SETXOFF:
        return Done(tcflow(Fd, TCOOFF) == 0);
      case SETXON:
        return Done(tcflow(Fd, TCOON) == 0);
      default:
        return Fail(FailureOfErrno(EINVAL));
    }
  }

  bool Purge(DWORD flags) override {
    if ((flags & (PURGE_TXCLEAR | PURGE_TXABORT)) != 0 && tcflush(Fd, TCOFLUSH) != 0) {
      return Failed();
    }
    if ((flags & (PURGE_RXCLEAR | PURGE_RXABORT)) != 0) {
      if (tcflush(Fd, TCIFLUSH) != 0) return Failed();
      Head = Tail = 0;
    }
    return true;
  }

 private:
  std::size_t Buffered() const { return Tail - Head; }

  // The call failed with errno: kept as the device's failure.
  bool Failed() { return Fail(FailureOfErrno(errno)); }
  bool Done(bool done) { return done || Failed(); }

  void Compact() {
    if (Head == 0) return;
    std::memmove(Received.data(), Received.data() + Head, Buffered());
    Tail -= Head;
    Head = 0;
  }

  // Moves whatever the terminal holds into the receive queue. False when the device has
  // gone away (a hung-up terminal reads end-of-file and fails TIOCINQ with EIO).
  bool Fill() {
    Compact();
    const ssize_t got =
        RetryInterrupted([&] { return read(Fd, Received.data() + Tail, Received.size() - Tail); });
    if (got > 0) {
      Tail += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0) return errno == EAGAIN;
    int waiting = 0;
    return ioctl(Fd, TIOCINQ, &waiting) == 0;
  }

  // The status query with nothing queued here: one TIOCINQ (which a hung-up terminal fails with
  // EIO) rather than a read that finds nothing, and a read only when there is something.
  bool QueryAndFill() {
    int waiting = 0;
    if (ioctl(Fd, TIOCINQ, &waiting) != 0) return false;
    return waiting == 0 || Fill();
  }

  // True when input (or a condition to report) is waiting before the deadline.
  bool WaitReadable(const Deadline& deadline) {
    short seen = 0;
    // A failed poll lets the next status call report the failure.
    const WaitResult result = WaitForDescriptor(Fd, POLLIN, deadline, seen);
    return result == WaitResult::Ready || result == WaitResult::Failed;
  }

  // Whichever ends first: the read's total time-out, or the quiet time after a byte.
  static Deadline QuietLimit(const Deadline& total, DWORD quietMs) {
    const int left = total.RemainingPollMs();
    if (left >= 0 && static_cast<DWORD>(left) <= quietMs) return total;
    return Deadline::In(quietMs);
  }

  // Win32 total time-outs: 0 means no limit.
  static Deadline TotalTimeout(std::uint64_t ms) {
    return ms == 0 ? Deadline::Never() : Deadline::In(ms);
  }

  static void ApplyRawMode(termios& settings, const DCB& dcb) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CREAD | CLOCAL;
    switch (dcb.ByteSize) {
      case 5:
        settings.c_cflag |= CS5;
        break;
      case 6:
        settings.c_cflag |= CS6;
        break;
      case 7:
        settings.c_cflag |= CS7;
        break;
      default:
        settings.c_cflag |= CS8;
        break;
    }
    switch (dcb.Parity) {
      case ODDPARITY:
        settings.c_cflag |= PARENB | PARODD;
        break;
      case EVENPARITY:
        settings.c_cflag |= PARENB;
        break;
      case MARKPARITY:
        settings.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case SPACEPARITY:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
    if (dcb.Parity != NOPARITY && dcb.fParity != 0) settings.c_iflag |= INPCK;
    if (dcb.StopBits == TWOSTOPBITS) settings.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
      settings.c_cflag |= CRTSCTS;
    }
    if (dcb.fOutX != 0) settings.c_iflag |= IXON;
    if (dcb.fInX != 0) settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
  }

  bool ApplyModemLines(const DCB& dcb) {
    int raise = 0;
    int lower = 0;
    (dcb.fDtrControl == DTR_CONTROL_DISABLE ? lower : raise) |= TIOCM_DTR;
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
      (dcb.fRtsControl == RTS_CONTROL_DISABLE ? lower : raise) |= TIOCM_RTS;
    }
    if (raise != 0 && ioctl(Fd, TIOCMBIS, &raise) != 0 && !IsMissingModemLines(errno)) return false;
    if (lower != 0 && ioctl(Fd, TIOCMBIC, &lower) != 0 && !IsMissingModemLines(errno)) return false;
    return true;
  }

  int Fd;
  termios Saved{};
  bool SavedSettings = false;
  DCB Dcb;
  std::vector<unsigned char> Received;
  std::size_t Head = 0;
  std::size_t Tail = 0;
};

}  // namespace

std::unique_ptr<CommDevice> OpenSerialDevice(const std::string& path, DeviceFailure& failure) {
  // Through a dead simulator's link lies somebody else's terminal, or nothing.
  if (IsLeftBySimulator(path)) {
    failure = FailureOfErrno(ENOENT);
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure = FailureOfErrno(errno);
    return nullptr;
  }
  // flock stops every second opener, root included; TIOCEXCL stops other programs that
  // do not take the lock. A file that is not a terminal fails later, at GetCommProperties.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    failure = FailureOfErrno(error);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    failure = FailureOfErrno(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<TermiosDevice>(fd);
}
