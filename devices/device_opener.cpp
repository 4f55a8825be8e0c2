/*
 * Resolves a name to a device, finds the table row whose scheme equals the device's, and lets that
 * row's function open it. The network rows connect first and then hand the connection over to the
 * device they open. A failed open comes back as nullptr with the reason in the caller's failure
 * record.
 */
#include "devices/device_opener.h"

#include <cstdint>
#include <utility>

#include "devices/net_connection.h"
#include "devices/network_device.h"
#include "devices/raw_tcp_device.h"
#include "devices/rfc2217_device.h"
#include "devices/serial_device.h"
#include "platform/clock.h"

namespace {

// Connects to the device server at `device`'s address and opens the device over the
// connection with `open`, which is told how long the connection took to make.
template <typename Open>
std::unique_ptr<CommDevice> OverTheNetwork(const ResolvedDevice& device, DeviceFailure& failure,
                                           Open open) {
  // Taken before ConnectTo, so the time passed to `open` includes any name lookup as well as the
  // attempts.
  const std::uint32_t start = TickCount();
  ConnectResult connected = ConnectTo(device.Address, kConnectLimitMs);
  // However the connect ended, even by a stop request, the kind is NoDevice; only the words tell
  // the cases apart.
  if (!connected.Connection) {
    failure = {DeviceFailure::Kind::NoDevice, connected.Words};
    return nullptr;
  }
  return open(std::move(connected.Connection), TickCount() - start);
}

std::unique_ptr<CommDevice> SerialPort(const ResolvedDevice& device, DeviceFailure& failure) {
  return OpenSerialDevice(device.Text, failure);
}

std::unique_ptr<CommDevice> Rfc2217(const ResolvedDevice& device, DeviceFailure& failure) {
  // Capturing by reference holds because OverTheNetwork calls the lambda before it returns.
  return OverTheNetwork(device, failure,
                        [&](std::unique_ptr<NetConnection> connection, std::uint32_t) {
                          return OpenRfc2217Device(device.Address, std::move(connection), failure);
                        });
}

std::unique_ptr<CommDevice> RawTcp(const ResolvedDevice& device, DeviceFailure& failure) {
  return OverTheNetwork(
      device, failure, [&](std::unique_ptr<NetConnection> connection, std::uint32_t connectMs) {
        return OpenRawTcpDevice(device.Address, std::move(connection), connectMs, failure);
      });
}

// A router calls in only to a collection, which takes its call and opens the device over it.
std::unique_ptr<CommDevice> Listen(const ResolvedDevice& device, DeviceFailure& failure) {
  failure = {DeviceFailure::Kind::NotSupported,
             device.Text +
                 " is a port that loggers call in to: a collection (--collect) takes "
                 "their calls"};
  return nullptr;
}

std::vector<Transport>& Installed() {
  static std::vector<Transport> transports;
  return transports;
}

// An empty installed table means the system's, so installing an empty one restores the defaults
// rather than refusing every scheme.
const std::vector<Transport>& InPlace() {
  static const std::vector<Transport> system = SystemTransports();
  return Installed().empty() ? system : Installed();
}

}  // namespace

std::vector<Transport> SystemTransports() {
  return {{"", SerialPort},
          {"rfc2217", Rfc2217},
          {"tcp", RawTcp},
          {"socket", RawTcp},
          {"listen", Listen}};
}

std::unique_ptr<CommDevice> OpenDevice(const ResolvedDevice& named, DeviceFailure& failure) {
  const ResolvedDevice device = DeviceBehind(named);
  if (device.What == ResolvedDevice::Kind::NotAnAddress) {
    failure = {DeviceFailure::Kind::NotAnAddress, "not an address: " + device.Problem};
    return nullptr;
  }
  const std::string scheme = device.Scheme();
  // The first row that matches decides, and its failure is final: no later row is tried. The match
  // is exact, so an empty scheme finds only a row with an empty scheme.
  for (const Transport& transport : InPlace()) {
    if (transport.Scheme == scheme) return transport.Open(device, failure);
  }
  failure = {DeviceFailure::Kind::NoDevice, "no transport here opens " + scheme + ":// addresses"};
  return nullptr;
}

// Replaces the vector that OpenDevice iterates over by reference, so it must not run while a
// device is being opened.
void InstallTransports(std::vector<Transport> transports) { Installed() = std::move(transports); }
