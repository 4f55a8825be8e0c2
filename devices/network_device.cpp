#include "devices/network_device.h"

#include <algorithm>
#include <cstring>

#include "devices/comm_values.h"
#include "devices/read_plan.h"
#include "text/quoted_name.h"

namespace {

// The negotiation of an open is some ten commands each way; a server that floods is cut off.
constexpr std::size_t kEventsKeptWhileOpening = 64;

using namespace comm;

// The bytes from the server that the client keeps before it reads on: the rest waits in the
// connection, so that memory stays bounded whatever the server sends.
constexpr std::size_t kMostKept = 64 * 1024;
// Bytes already read are dropped from the front of the queue once they are this many (and more
// than what is left), so that a reader who takes a few at a time never makes it grow.
constexpr std::size_t kCompactAfter = 4096;
// The most room the receive queue takes: what was read and not yet dropped, what is kept, one
// receive more, and a string's growth by doubling.
constexpr std::size_t kLargestQueue = 2 * (kCompactAfter + 2 * kMostKept + kMostPerReceive);
// What a device server said before the first command is quoted in a note up to this long.
constexpr std::size_t kLongestServerWords = 200;

DCB DefaultDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  return dcb;
}

// What a server said, as a person would read it: its lines joined by spaces, cut to a note's
// length; quoted as names are where it is shown.
std::string WordsOf(std::string_view text) {
  std::string words;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!words.empty() && words.back() != ' ') words.push_back(' ');
      continue;
    }
    words.push_back(c);
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words.size() > kLongestServerWords ? words.substr(0, kLongestServerWords) : words;
}

}  // namespace

NetworkDevice::NetworkDevice(const NetworkAddress& address,
                             std::unique_ptr<NetConnection> connection)
    : Where(address), Connection(std::move(connection)), Dcb(DefaultDcb()) {}

bool NetworkDevice::GetProperties(COMMPROP& properties) {
  if (!Alive()) return false;
  properties = {};
  properties.wPacketLength = sizeof(COMMPROP);
  properties.wPacketVersion = 2;
  properties.dwServiceMask = SP_SERIALCOMM;
  properties.dwMaxBaud = BAUD_USER;
  properties.dwProvSubType = PST_RS232;
  // The receive queue's bound, and the room it holds now.
  properties.dwMaxRxQueue = static_cast<DWORD>(kLargestQueue);
  properties.dwCurrentRxQueue = static_cast<DWORD>(Received.capacity());
  return true;
}

bool NetworkDevice::Setup(DWORD, DWORD) { return Alive(); }

bool NetworkDevice::GetState(DCB& dcb) {
  if (!Alive()) return false;
  const DWORD length = dcb.DCBlength;
  dcb = Dcb;
  if (length != 0) dcb.DCBlength = length;
  return true;
}

bool NetworkDevice::SetState(const DCB& dcb) {
  if (!Alive()) return false;
  const bool first = !Applied;
  const DCB before = Dcb;
  Dcb = dcb;
  Applied = true;
  if (!ApplyLine(dcb, before, first)) return Lost();
  return true;
}

bool NetworkDevice::ClearError(DWORD& errors, COMSTAT& status) {
  errors = 0;
  status = {};
  Pump();
  if (Buffered() == 0 && Ended) return Lost();
  status.cbInQue = static_cast<DWORD>(Buffered());
  return true;
}

bool NetworkDevice::Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) {
  read = 0;
  const ReadPlan plan = PlanRead(timeouts, count);
  const std::uint32_t start = TickCount();
  const std::uint64_t total = plan.TotalMs.value_or(kAcknowledgementLimitMs);
  auto* out = static_cast<unsigned char*>(buffer);
  for (;;) {
    Pump();
    const std::size_t take = std::min<std::size_t>(Buffered(), count - read);
    std::memcpy(out + read, Received.data() + Head, take);
    Head += take;
    read += static_cast<DWORD>(take);
    if (read == count || (plan.EndsWithFirstBytes && read > 0)) break;
    if (read == 0 && !plan.WaitsForFirstByte) break;
    if (Ended) return read > 0 || Lost();
    const std::uint32_t used = TickCount() - start;
    if (used >= total) break;
    const std::uint64_t left = total - used;
    const std::uint64_t wait =
        read > 0 && plan.QuietMs ? std::min<std::uint64_t>(*plan.QuietMs, left) : left;
    const std::size_t before = Buffered();
    Connection->WaitForBytes(static_cast<std::uint32_t>(wait));
    Pump();
    // Quiet for the interval after a byte: the read ends with what it has.
    if (read > 0 && plan.QuietMs && Buffered() == before && !Ended) break;
  }
  return true;
}

bool NetworkDevice::Write(const void* buffer, DWORD count, DWORD& written, const COMMTIMEOUTS&) {
  written = 0;
  // A server that closed since it was last heard (a busy one that said so late) is found
  // before the byte goes.
  Pump();
  if (!Alive()) return false;
  if (!Spoken) SetAsideServerWords();
  LastSent = TickCount();
  const std::string bytes = Encoded(std::string_view(static_cast<const char*>(buffer), count));
  if (!SendAll(bytes + ProbeAfterWrite())) return Lost();
  // The pause before the next byte counts from here: once the server has the byte.
  if (!WaitUntilDelivered()) {
    // A connection that ended while it was waited on keeps its own reason.
    if (!Ended) {
      Ended = true;
      CloseReason = "the device server stopped answering (no acknowledgement of a byte in " +
                    std::to_string(kAcknowledgementLimitMs / 1000) + " s)";
    }
    return Lost();
  }
  written = count;
  Spoken = true;
  return true;
}

bool NetworkDevice::WaitUntilDelivered() {
  if (!Connection->WaitUntilAcknowledged(kAcknowledgementLimitMs)) return false;
  if (Connection->TellsAcknowledgements()) {
    RoundTripSeen(TickCount() - LastSent);
  } else {
    // A margin in place of the acknowledgement: nothing of the pause is known to have passed.
    ForgetRoundTrips();
  }
  return true;
}

int NetworkDevice::PausePassedMs() const {
  // A few round trips alone say nothing of how much shorter one may be.
  int wayThereAndBack = 0;
  if (SmallestRoundTrips.size() == kRoundTripsKept) {
    const int smallest = static_cast<int>(SmallestRoundTrips.front());
    const int spread = static_cast<int>(SmallestRoundTrips.back()) - smallest;
    wayThereAndBack = std::max(0, smallest - spread);
  }
  return wayThereAndBack - kServerSchedulingGuardMs;
}

void NetworkDevice::RoundTripSeen(std::uint32_t ms, bool quiet) {
  SmallestRoundTrips.insert(
      std::upper_bound(SmallestRoundTrips.begin(), SmallestRoundTrips.end(), ms), ms);
  if (SmallestRoundTrips.size() > kRoundTripsKept) SmallestRoundTrips.pop_back();
  if (!quiet) return;
  LargestRoundTrip = std::max(LargestRoundTrip.value_or(ms), ms);
  const std::uint32_t smallest = SmallestRoundTrips.front();
  const std::uint32_t variation = *LargestRoundTrip - std::min(smallest, *LargestRoundTrip);
  if (VariationNoted || variation <= kNotedRoundTripVariationMs) return;
  VariationNoted = true;
  Notes.push_back(Where.Text + ": the link's round trips varied from " + std::to_string(smallest) +
                  " to " + std::to_string(*LargestRoundTrip) + " ms: a pause of more than " +
                  std::to_string(kReplySilenceMs - std::min(variation, kReplySilenceMs)) +
                  " ms inside a reply could end it early here");
}

bool NetworkDevice::Purge(DWORD flags) {
  if (!Alive()) return false;
  const bool transmit = (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) != 0;
  const bool receive = (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) != 0;
  if (receive) {
    Received.clear();
    Head = 0;
  }
  if (!transmit && !receive) return true;
  return PurgeServer(transmit, receive) || Lost();
}

std::string NetworkDevice::LossWords() const {
  if (!Ended) return {};
  return "The connection to the device server " + Where.Text +
         " was lost: " + (CloseReason.empty() ? std::string("it ended") : CloseReason) + ".";
}

std::vector<std::string> NetworkDevice::TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(Notes);
  return notes;
}

std::uint32_t NetworkDevice::LineSpeed() const {
  return SetLineSpeed().value_or(kFastestLoggerBaud);
}

void NetworkDevice::LineSpeedChanged() { Rate.SetBaud(TickCount(), LineSpeed()); }

// What came before the first command byte is the device server's (a banner, a greeting): no
// reply of the logger's. It goes into a note, and the logger's stream is judged from here on.
void NetworkDevice::SetAsideServerWords() {
  const std::string_view before(Received.data() + Head, Buffered());
  const std::string words = WordsOf(before);
  if (!words.empty()) {
    std::string note = Where.Text + ": the device server said " + QuotedName(words) +
                       " before the first command; kept out of the report";
    if (before.size() > kLongestServerWords) {
      note += " (" + std::to_string(before.size()) + " bytes, the first " +
              std::to_string(kLongestServerWords) + " quoted)";
    }
    Notes.push_back(std::move(note));
  }
  Received.clear();
  Head = 0;
  Rate.Start(TickCount(), LineSpeed());
}

// More than the line could have carried: no logger at that speed sends this. What has not
// been read is dropped, and the connection counts as lost.
void NetworkDevice::EndFlood() {
  const std::uint32_t ms = Rate.MsSinceStart(TickCount());
  const std::string baud = std::to_string(Rate.LineBaud()) + " baud";
  Ended = true;
  Flooded = true;
  CloseReason = "the device server sent more than a line at " + baud + " can carry (" +
                std::to_string(Rate.Bytes()) + " bytes in " + std::to_string(ms / 1000) + "." +
                std::to_string(ms % 1000 / 100) + " s): that is no logger";
  CloseReason += SetLineSpeed() ? " at that speed"
                                : " (a raw link sets no speed: its line is taken to run at " +
                                      baud + " at most, the fastest loggers commonly use)";
  Received.clear();
  Head = 0;
}

bool NetworkDevice::Lost() {
  if (!Spoken && !Flooded) return Refused();
  return Fail({DeviceFailure::Kind::Gone,
               CloseReason.empty() ? "the connection to the device server was lost" : CloseReason});
}

bool NetworkDevice::Refused() {
  if (!ServerEndedIt) TakeWhatWaits();
  const std::string said = WordsOf(std::string_view(Received).substr(Head));
  const std::string why =
      CloseReason.empty() ? "the device server closed the connection" : CloseReason;
  return Fail({DeviceFailure::Kind::AccessDenied,
               said.empty() ? why
               : ServerEndedIt
                   ? "the device server said " + QuotedName(said) + " and closed the connection"
                   : "the device server said " + QuotedName(said) + ", then " + why});
}

// After a send failed, what the server said before it closed may still wait unread.
void NetworkDevice::TakeWhatWaits() {
  Incoming.clear();
  std::string reason;
  if (!Connection->Receive(Incoming, reason)) ServerEndedIt = true;
  if (Received.size() - Head >= kMostKept) return;
  Decode(Incoming, Received);
}

// Nothing is sent once the connection has ended, so that its first reason is the one told:
// a send after a failed one fails only for the failure before.
void NetworkDevice::TellLineEvents(LineEvents* events) {
  Told = events;
  if (events != nullptr && !ToldOnce) {
    for (const std::string& words : EventsWhileOpening) events->Event("while opening: " + words);
  }
  ToldOnce = true;
  EventsWhileOpening = {};
}

void NetworkDevice::LineEvent(std::string_view words) {
  if (Told != nullptr) {
    Told->Event(words);
  } else if (!ToldOnce && EventsWhileOpening.size() < kEventsKeptWhileOpening) {
    EventsWhileOpening.emplace_back(words);
  }
}

bool NetworkDevice::SendAll(const std::string& bytes) {
  if (Ended) return false;
  if (TellingLineEvents()) DescribeSent(bytes);
  std::string reason;
  if (Connection->Send(bytes, reason)) return true;
  Ended = true;
  CloseReason = reason;
  return false;
}

void NetworkDevice::Pump() {
  if (Ended || Buffered() >= kMostKept) return;
  Incoming.clear();
  std::string reason;
  if (!Connection->Receive(Incoming, reason)) {
    Ended = true;
    ServerEndedIt = true;
    CloseReason = reason;
  }
  DropWhatWasRead();
  const std::size_t before = Received.size();
  Decode(Incoming, Received);
  DataCount += Received.size() - before;
  AnswerCommands();
  if (!Rate.Take(TickCount(), Received.size() - before)) EndFlood();
}

void NetworkDevice::DropWhatWasRead() {
  if (Head == Received.size()) {
    Received.clear();
    Head = 0;
  } else if (Head >= kCompactAfter && Head >= Buffered()) {
    Received.erase(0, Head);
    Head = 0;
  }
}
