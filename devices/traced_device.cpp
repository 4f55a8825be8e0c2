/*
 * Wraps a CommDevice so that its traffic, settings, line functions and failures are written to a
 * WireTrace while the calls go through unchanged. TracedOpener makes the wrapper once the inner
 * device has opened. Most calls end in Passed, which records a failure and hands it on as this
 * device's own. Some state is kept to hold the trace readable: the last line setting and the last
 * errors said, so that repeated calls do not repeat entries. The trace is held by reference and
 * must outlive the opener and each device it opened.
 */
#include "devices/traced_device.h"

#include <string>
#include <utility>

#include "devices/comm_values.h"

namespace {

using namespace comm;

const char* ParityWord(BYTE parity) {
  switch (parity) {
    case NOPARITY:
      return "N";
    case ODDPARITY:
      return "O";
    case EVENPARITY:
      return "E";
    case MARKPARITY:
      return "M";
    case SPACEPARITY:
      return "S";
    default:
      return "?";
  }
}

const char* StopBitsWord(BYTE stopBits) {
  switch (stopBits) {
    case ONESTOPBIT:
      return "1";
    case ONE5STOPBITS:
      return "1.5";
    case TWOSTOPBITS:
      return "2";
    default:
      return "?";
  }
}

// Serves DTR and RTS alike: disable, enable and handshake have the same values for both, and
// toggle exists only for RTS.
const char* ControlWord(DWORD control) {
  switch (control) {
    case DTR_CONTROL_DISABLE:
      return "off";
    case DTR_CONTROL_ENABLE:
      return "on";
    case DTR_CONTROL_HANDSHAKE:
      return "handshake";
    case RTS_CONTROL_TOGGLE:
      return "toggle";
    default:
      return "?";
  }
}

// "9600 8N1, DTR on, RTS on, flow control none"
std::string LineOf(const DCB& dcb) {
  // One sign of a handshake is enough, on an input (CTS, DSR) or an output (RTS, DTR). Flow
  // control in one direction only is therefore named like flow control in both.
  const bool hardwareFlow = dcb.fOutxCtsFlow != 0 || dcb.fOutxDsrFlow != 0 ||
                            dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ||
                            dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
  const bool softwareFlow = dcb.fOutX != 0 || dcb.fInX != 0;
  std::string flow = hardwareFlow && softwareFlow ? "hardware and XON/XOFF"
                     : hardwareFlow               ? "hardware"
                     : softwareFlow               ? "XON/XOFF"
                                                  : "none";
  return std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) +
         ParityWord(dcb.Parity) + StopBitsWord(dcb.StopBits) + ", DTR " +
         ControlWord(dcb.fDtrControl) + ", RTS " + ControlWord(dcb.fRtsControl) +
         ", flow control " + flow;
}

std::string EscapeWords(DWORD function) {
  switch (function) {
    case SETXOFF:
      return "XOFF sent";
    case SETXON:
      return "XON sent";
    case SETRTS:
      return "RTS on";
    case CLRRTS:
      return "RTS off";
    case SETDTR:
      return "DTR on";
    case CLRDTR:
      return "DTR off";
    case SETBREAK:
      return "break on";
    case CLRBREAK:
      return "break off";
    default:
      return "line function " + std::to_string(function);
  }
}

std::string PurgeWords(DWORD flags) {
  std::string words = "purge:";
  if ((flags & PURGE_RXCLEAR) != 0) words += " what was received";
  if ((flags & PURGE_TXCLEAR) != 0)
    words += (flags & PURGE_RXCLEAR) != 0 ? ", what waits to be sent" : " what waits to be sent";
  // One phrase covers both abort flags, so the trace does not tell which of the two directions was
  // ended.
  if ((flags & (PURGE_RXABORT | PURGE_TXABORT)) != 0)
    words += " (reads and writes under way ended)";
  return words;
}

std::string ErrorWords(DWORD errors) {
  std::string words = "the line reported";
  if ((errors & CE_RXOVER) != 0) words += " a full receive buffer";
  if ((errors & CE_OVERRUN) != 0) words += " an overrun";
  if ((errors & CE_RXPARITY) != 0) words += " a parity error";
  if ((errors & CE_FRAME) != 0) words += " a framing error";
  if ((errors & CE_BREAK) != 0) words += " a break";
  return words;
}

// What the pause before the next command byte counts from, as the device told it: nothing where
// a write returns as the byte leaves for the line.
std::string PauseWords(int passedMs) {
  if (passedMs > 0) {
    return "the far end had the bytes " + std::to_string(passedMs) +
           " ms before the write returned: so much of the next pause has passed";
  }
  if (passedMs < 0) {
    return "the far end had the bytes when the write returned: the next pause waits " +
           std::to_string(-passedMs) + " ms more for the server's own scheduling";
  }
  return {};
}

}  // namespace

TracedDevice::TracedDevice(std::unique_ptr<CommDevice> inner, WireTrace& trace)
    : Inner(std::move(inner)), Trace(trace) {
  // The inner device reports line events straight to the trace, without passing through this
  // class.
  Inner->TellLineEvents(&Trace);
}

TracedDevice::~TracedDevice() {
  // The inner device is told to let go of the trace first, then destroyed, and only then is
  // "closed" written, so the entry stands after whatever closing took.
  Inner->TellLineEvents(nullptr);
  Inner.reset();
  Trace.Event("closed");
}

// `call` is worded to fit before " failed". The failure is read from the inner device directly
// after its call, before another call could replace it, and passed to Fail, since callers see only
// this wrapper.
bool TracedDevice::Passed(bool ok, const char* call) {
  if (ok) return true;
  const DeviceFailure& failure = Inner->Failure();
  Trace.Event(std::string(call) + " failed" + (failure.Words.empty() ? "" : ": " + failure.Words));
  return Fail(failure);
}

bool TracedDevice::GetProperties(COMMPROP& properties) {
  return Passed(Inner->GetProperties(properties), "reading the device's properties");
}

bool TracedDevice::Setup(DWORD inQueue, DWORD outQueue) {
  return Passed(Inner->Setup(inQueue, outQueue), "setting the buffers");
}

bool TracedDevice::GetState(DCB& dcb) {
  return Passed(Inner->GetState(dcb), "reading the line's settings");
}

bool TracedDevice::SetState(const DCB& dcb) {
  const std::string line = LineOf(dcb);
  // Compared by its words, so a setting that LineOf does not show, such as the XON character,
  // changes without an entry. The words are remembered before the call: a second try with the same
  // line is not announced again, but its failure is still traced.
  if (line != LineSaid) {
    Trace.Event("line set to " + line);
    LineSaid = line;
  }
  return Passed(Inner->SetState(dcb), "setting the line");
}

bool TracedDevice::ClearError(DWORD& errors, COMSTAT& status) {
  const bool ok = Passed(Inner->ClearError(errors, status), "reading the line's state");
  // A condition that stays is said once. A framing error seen in two calls, then none, then again
  // gives two entries, because the clean reading in between resets ErrorsSaid.
  if (ok && errors != 0 && errors != ErrorsSaid) Trace.Event(ErrorWords(errors));
  if (ok) ErrorsSaid = errors;
  return ok;
}

bool TracedDevice::Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) {
  const bool ok = Inner->Read(buffer, count, read, timeouts);
  // Traced before the result is looked at: bytes that came before a failure are still shown, ahead
  // of the failure's entry.
  if (read > 0) Trace.Received(buffer, read);
  return Passed(ok, "reading");
}

bool TracedDevice::Write(const void* buffer, DWORD count, DWORD& written,
                         const COMMTIMEOUTS& timeouts) {
  // Traced before they go, so that what the device sends with them (a probe) and hears back
  // comes after them.
  Trace.Sent(buffer, count);
  const bool ok = Inner->Write(buffer, count, written, timeouts);
  // The entry above showed all `count` bytes, so a short write is corrected here, whether the call
  // succeeded or failed.
  if (written < count) {
    Trace.Event("only " + std::to_string(written) + " of those " + std::to_string(count) +
                " bytes were written");
  }
  if (!Passed(ok, "writing")) return false;
  // Notes the write gave rise to are traced right behind its bytes. After a failed write they are
  // not fetched here; the next TakeNotes does that.
  TakeInnerNotes();
  if (const std::string words = PauseWords(Inner->PausePassedMs()); !words.empty()) {
    Trace.Event(words);
  }
  return true;
}

bool TracedDevice::Escape(DWORD function) {
  // Written before the call, so the attempt is in the trace even when it fails and anything the
  // device reports during it comes after.
  Trace.Event(EscapeWords(function));
  return Passed(Inner->Escape(function), "the line function");
}

bool TracedDevice::Purge(DWORD flags) {
  Trace.Event(PurgeWords(flags));
  return Passed(Inner->Purge(flags), "the purge");
}

bool TracedDevice::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  return Passed(Inner->SetTimeouts(timeouts), "setting the time-outs");
}

// Notes fetched for the trace are also kept in Notes, because the caller has yet to receive them
// through TakeNotes. The trace entry is made first, as the move leaves the string unspecified.
void TracedDevice::TakeInnerNotes() {
  for (std::string& note : Inner->TakeNotes()) {
    Trace.Event("note: " + note);
    Notes.push_back(std::move(note));
  }
}

std::vector<std::string> TracedDevice::TakeNotes() {
  // Fetches what came since the last write, so those notes are traced too before they are handed
  // out.
  TakeInnerNotes();
  std::vector<std::string> taken = std::move(Notes);
  Notes.clear();
  return taken;
}

std::string TracedDevice::LossWords() const { return Inner->LossWords(); }

int TracedDevice::PausePassedMs() const { return Inner->PausePassedMs(); }

// The returned opener owns `opener` but only refers to `trace`. A failed opening leaves `failure`
// as the inner opener filled it and gives nullptr, with its words traced as well.
CommDeviceOpener TracedOpener(CommDeviceOpener opener, WireTrace& trace) {
  return [opener = std::move(opener), &trace](
             const ResolvedDevice& device, DeviceFailure& failure) -> std::unique_ptr<CommDevice> {
    trace.Begin(device.Text);
    trace.Event("opening " + device.Text);
    std::unique_ptr<CommDevice> opened = opener(device, failure);
    if (opened == nullptr) {
      trace.Event("not opened" + (failure.Words.empty() ? "" : ": " + failure.Words));
      return nullptr;
    }
    // Written before the wrapper exists, and so ahead of any line event, as the inner device
    // learns of the trace only in the wrapper's constructor.
    trace.Event("opened");
    return std::make_unique<TracedDevice>(std::move(opened), trace);
  };
}
