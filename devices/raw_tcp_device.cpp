#include "devices/raw_tcp_device.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "devices/network_device.h"

namespace {

using namespace comm;

class RawTcpDevice final : public NetworkDevice {
 public:
  RawTcpDevice(const NetworkAddress& address, std::unique_ptr<NetConnection> connection)
      : NetworkDevice(address, std::move(connection)) {}

  // A busy server says so and closes at once: give it the moment to, and on a slow link the
  // two round trips its words take (the connect took about one). False with the reason kept
  // when it refused.
  bool Start(std::uint32_t connectMs) {
    Note(Address().Text +
         ": a raw TCP link sets no line speed; the logger gets the device server's own");
    // The connect took a round trip at least.
    RoundTripSeen(connectMs);
    const std::uint32_t settle =
        std::min(2 * connectMs + kRawLinkSettleMs, 2 * kDeviceServerAnswerMs);
    const std::uint32_t start = TickCount();
    while (!Closed() && TickCount() - start <= settle) {
      Link().WaitForBytes(settle - std::min(settle, TickCount() - start) + 1);
      Pump();
    }
    return !Closed() || Refused();
  }

  bool Escape(DWORD /*function*/) override {
    if (!Alive()) return false;
    return Fail(
        {DeviceFailure::Kind::NotSupported, "a raw TCP link has no modem lines and no break"});
  }

 protected:
  void Decode(std::string_view incoming, std::string& data) override { data.append(incoming); }

  std::string Encoded(std::string_view bytes) const override { return std::string(bytes); }

  bool ApplyLine(const DCB& dcb, const DCB& before, bool first) override {
    if (!first && dcb.BaudRate != before.BaudRate) {
      Note(Address().Text + ": the speed cannot be changed to " + std::to_string(dcb.BaudRate) +
           " baud over a raw TCP link; the device server's own stays");
    }
    return true;
  }

  bool PurgeServer(bool /*transmit*/, bool /*receive*/) override { return true; }

  std::optional<std::uint32_t> SetLineSpeed() const override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<CommDevice> OpenRawTcpDevice(const NetworkAddress& address,
                                             std::unique_ptr<NetConnection> connection,
                                             std::uint32_t connectMs, DeviceFailure& failure) {
  auto device = std::make_unique<RawTcpDevice>(address, std::move(connection));
  if (device->Start(connectMs)) return device;
  failure = device->Failure();
  return nullptr;
}
