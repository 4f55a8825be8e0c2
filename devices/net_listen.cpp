// Listening at ports for the sites that call in, written once for every system: each port
// bound in turn and what was refused worded here, a port whose accept ran out of descriptors
// left alone for a moment, and a caller's address written as people read it; over the
// system's sockets (listen_sockets.h), which give the system's own words for a failure.
#include <algorithm>
#include <optional>

#include "devices/listen_sockets.h"
#include "devices/net_listener.h"
#include "platform/clock.h"
#include "ports/network_address.h"

namespace {

// After accept failed for want of descriptors, the port is left alone this long: its
// connection stays waiting and a wait would report it at once again.
constexpr std::uint32_t kAcceptPauseMs = 100;

std::string WhyNot(const ListenFailure& failure) {
  switch (failure.What) {
    case ListenFailure::Kind::NotKnown:
      return "the host is not known here";
    case ListenFailure::Kind::Taken:
      return "the port is taken (another program listens there)";
    case ListenFailure::Kind::NotThisMachine:
      return "the address is none of this machine's";
    case ListenFailure::Kind::Failed:
      break;
  }
  return failure.Words;
}

std::string RefusedWords(const ListenFailure& failure, const ListenAt& at) {
  return "cannot listen at " + at.Text + ": " + WhyNot(failure);
}

void WriteAddressText(CallerAddress& address) {
  if (!address.Bytes.empty()) {
    address.Text = CanonicalAddressText(address.Bytes.data(), address.Bytes.size());
  }
}

class Ports final : public ListeningPorts {
 public:
  explicit Ports(std::unique_ptr<ListenSockets> sockets) : Sockets(std::move(sockets)) {}

  bool Listen(const ListenAt& at, std::string& refused) {
    ListenFailure failure;
    if (!Sockets->Listen(at.Host, at.Port, failure)) {
      refused = RefusedWords(failure, at);
      return false;
    }
    PausedSince.push_back(std::nullopt);
    return true;
  }

  void Wait(const std::vector<NetConnection*>& watched, std::uint32_t ms) override {
    std::vector<std::size_t> ports;
    for (std::size_t i = 0; i < PausedSince.size(); ++i) {
      if (PausedSince[i] && TickCount() - *PausedSince[i] < kAcceptPauseMs) {
        ms = std::min(ms, kAcceptPauseMs);
        continue;
      }
      PausedSince[i].reset();
      ports.push_back(i);
    }
    Sockets->Wait(ports, watched, ms);
  }

  std::unique_ptr<AcceptedCall> Accept(std::size_t port, std::string& failed) override {
    if (PausedSince[port]) return nullptr;
    auto call = std::make_unique<AcceptedCall>();
    std::string words;
    switch (Sockets->Accept(port, *call, words)) {
      case ListenSockets::Accepted::Call:
        WriteAddressText(call->From);
        return call;
      case ListenSockets::Accepted::OutOfResources:
        failed = words;
        PausedSince[port] = TickCount();
        return nullptr;
      case ListenSockets::Accepted::None:
        break;
    }
    return nullptr;
  }

 private:
  std::unique_ptr<ListenSockets> Sockets;
  std::vector<std::optional<std::uint32_t>> PausedSince;
};

}  // namespace

std::unique_ptr<ListeningPorts> ListenAtPortsOver(std::unique_ptr<ListenSockets> sockets,
                                                  const std::vector<ListenAt>& ports,
                                                  std::string& refused) {
  auto listening = std::make_unique<Ports>(std::move(sockets));
  for (const ListenAt& at : ports) {
    if (!listening->Listen(at, refused)) return nullptr;
  }
  return listening;
}

std::unique_ptr<ListeningPorts> ListenAtPorts(const std::vector<ListenAt>& ports,
                                              std::string& refused) {
  std::unique_ptr<ListenSockets> sockets = SystemListenSockets(refused);
  if (!sockets) return nullptr;
  return ListenAtPortsOver(std::move(sockets), ports, refused);
}
