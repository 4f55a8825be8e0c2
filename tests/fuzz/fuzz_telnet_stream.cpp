// Fuzzes what a device server sends in RFC 2217 mode: the Telnet decoder, whole and in pieces
// cut where the input's first bytes say (every cut of a command must give the same result), and
// the RFC 2217 device over that stream in simulated time: its opening, the line's settings and
// its reads must end, in bounded time and memory (the receive queue within its bound), whatever
// the server says.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/comm_values.h"
#include "devices/network_device.h"
#include "devices/rfc2217_device.h"
#include "devices/telnet.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_connection.h"

namespace {

struct Decoded {
  std::string Data;
  std::vector<telnet::Event> Events;
};

bool Same(const Decoded& a, const Decoded& b) {
  if (a.Data != b.Data || a.Events.size() != b.Events.size()) return false;
  for (std::size_t i = 0; i < a.Events.size(); ++i) {
    const telnet::Event& x = a.Events[i];
    const telnet::Event& y = b.Events[i];
    if (x.What != y.What || x.Option != y.Option || x.Payload != y.Payload || x.Cut != y.Cut) {
      return false;
    }
  }
  return true;
}

// The stream fed in pieces whose lengths come from `cuts`, round and round.
Decoded DecodeInPieces(std::string_view stream, std::string_view cuts) {
  telnet::Decoder decoder;
  Decoded out;
  std::size_t next = 0;
  while (!stream.empty()) {
    const std::size_t length =
        cuts.empty() ? stream.size()
                     : 1 + static_cast<unsigned char>(cuts[next++ % cuts.size()]) % 16;
    const std::string_view piece = stream.substr(0, length);
    decoder.Feed(piece, out.Data, out.Events);
    stream.remove_prefix(piece.size());
  }
  return out;
}

void CheckDecoder(std::string_view stream, std::string_view cuts) {
  const Decoded whole = DecodeInPieces(stream, {});
  if (whole.Data.size() > stream.size()) __builtin_trap();
  for (const telnet::Event& event : whole.Events) {
    if (event.Payload.size() > telnet::kLongestSubnegotiation) __builtin_trap();
  }
  if (!Same(whole, DecodeInPieces(stream, cuts))) __builtin_trap();
  if (!Same(whole, DecodeInPieces(stream, std::string(1, '\0')))) __builtin_trap();
  // Data escaped and decoded again is the same data.
  const Decoded again = DecodeInPieces(telnet::Escaped(whole.Data), cuts);
  if (again.Data != whole.Data || !again.Events.empty()) __builtin_trap();
}

// The option table answers a negotiation with one negotiation of the same option at most, and
// the same negotiation heard again and again is soon answered no more.
void CheckOptions(const std::vector<telnet::Event>& events, std::string_view cuts) {
  telnet::OptionTable table;
  for (const char c : cuts) {
    const auto option = static_cast<unsigned char>(c);
    table.Accept(option % 2 ? telnet::Side::Us : telnet::Side::Him, option);
    table.Ask(option % 3 ? telnet::Side::Us : telnet::Side::Him, option, option % 5 != 0);
  }
  for (const telnet::Event& event : events) {
    const std::string answer = table.Received(event.What, event.Option);
    if (!answer.empty() &&
        (answer.size() != 3 || static_cast<unsigned char>(answer[0]) != telnet::IAC ||
         static_cast<unsigned char>(answer[2]) != event.Option)) {
      __builtin_trap();
    }
    std::size_t again = 0;
    for (int i = 0; i < 4; ++i) again += table.Received(event.What, event.Option).size();
    if (again > 2 * 3) __builtin_trap();
  }
}

void CheckDevice(std::string_view stream) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  // The stream comes in three parts: at the start, during the settings, during the reads.
  const std::size_t third = stream.size() / 3;
  server.SendNow(stream.substr(0, third));
  server.SendAt(time.Fake.Tick + 1600, stream.substr(third, third));
  server.SendAt(time.Fake.Tick + 3500, stream.substr(2 * third));
  std::string error;
  DeviceFailure failure;
  auto device = OpenRfc2217Device(*ParseNetworkAddress("rfc2217://fuzz.example:7001", error),
                                  std::make_unique<ScriptedConnection>(server), failure);
  const std::uint32_t start = time.Fake.Tick;
  if (device) {
    comm::DCB dcb{};
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    if (device->SetState(dcb)) {
      dcb.BaudRate = 19200;
      device->SetState(dcb);
      comm::COMMTIMEOUTS timeouts{};
      timeouts.ReadTotalTimeoutConstant = 500;
      char buffer[256];
      comm::DWORD count = 0;
      for (int i = 0; i < 8; ++i) {
        if (!device->Read(buffer, sizeof buffer, count, timeouts)) break;
        comm::DWORD written = 0;
        if (!device->Write("\xFF", 1, written, timeouts)) break;
        // The receive queue stays within the bound the device gives for it.
        comm::COMMPROP properties{};
        if (device->GetProperties(properties) &&
            properties.dwCurrentRxQueue > properties.dwMaxRxQueue) {
          __builtin_trap();
        }
      }
    }
    device->TakeNotes();
  }
  // Never longer, whatever came: the stream is all there by 3.5 s; after it, each wait for an
  // answer runs to its limit once: the two speeds', the search for an in-band answer after a
  // command byte (a TIMING-MARK, then a speed query), one command byte's mark; and eight reads.
  constexpr std::uint32_t kStreamMs = 3500;
  constexpr std::uint32_t kLongest =
      kStreamMs + 4 * kDeviceServerAnswerMs + kAcknowledgementLimitMs + 8 * (500 + 10) + 100;
  if (time.Fake.Tick - start > kLongest) __builtin_trap();
  // The client answers no more than it was told: never a loop of its own.
  std::size_t sent = 0;
  for (const ScriptedServer::Piece& piece : server.Received) sent += piece.Bytes.size();
  if (sent > 512 + stream.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first bytes, up to a NUL, choose the cuts; the rest is the stream.
  const std::size_t split = std::min(input.find('\0'), std::min<std::size_t>(size, 8));
  const std::string_view cuts = input.substr(0, split);
  const std::string_view stream = input.substr(split == size ? split : split + 1);
  CheckDecoder(stream, cuts);
  CheckOptions(DecodeInPieces(stream, cuts).Events, cuts);
  CheckDevice(stream);
  return 0;
}
