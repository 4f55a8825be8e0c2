// A real device server for the tests: Debian's ser2net in the foreground, on loopback ports
// of its own, serving logger-sim's pseudo-terminal in RFC 2217 mode (IPv4 and IPv6) and as a
// raw TCP server. Ended by the test (the child is killed when the object goes).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace e2e {

inline constexpr const char* kSer2netPath = "/usr/sbin/ser2net";

// A TCP port nobody listens on at the moment (the system's choice for a socket bound to 0).
inline unsigned FreeTcpPort(bool ipv6 = false) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof in4;
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free TCP port");
  }
  close(fd);
  return ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                    : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// Whether something listens on TCP `port` (IPv4 or IPv6), from the kernel's tables.
inline bool IsListening(unsigned port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
        return true;
      }
    }
  }
  return false;
}

class DeviceServer {
 public:
  // Serves `device` at 9600 8N1, modem lines ignored (a pseudo-terminal has none); with a
  // `banner` (in ser2net's escapes: \r\n), each client is greeted with it on connecting.
  DeviceServer(const std::string& scratch, const std::string& device,
               const std::string& banner = {})
      : Rfc2217Port(FreeTcpPort()), RawPort(FreeTcpPort()), Ipv6Port(FreeTcpPort(true)) {
    std::string connector = "    connector: serialdev," + device + ",9600n81,local\n";
    if (!banner.empty()) connector += "    options:\n      banner: \"" + banner + "\"\n";
    std::ofstream yaml(scratch + "/ser2net.yaml");
    yaml << "connection: &rfc2217\n    accepter: telnet(rfc2217),tcp,127.0.0.1," << Rfc2217Port
         << "\n"
         << connector << "connection: &raw\n    accepter: tcp,127.0.0.1," << RawPort << "\n"
         << connector << "connection: &ipv6\n    accepter: telnet(rfc2217),tcp,::1," << Ipv6Port
         << "\n"
         << connector;
    yaml.close();
    Server.emplace(
        std::vector<std::string>{kSer2netPath, "-n", "-u", "-P", scratch + "/ser2net.pid", "-c",
                                 scratch + "/ser2net.yaml"},
        scratch + "/ser2net");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsListening(Rfc2217Port) || !IsListening(RawPort) || !IsListening(Ipv6Port)) {
      if (std::chrono::steady_clock::now() >= until) {
        throw std::runtime_error("ser2net did not start listening: " + Server->Err());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string Rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(Rfc2217Port); }
  std::string Raw() const { return "tcp://127.0.0.1:" + std::to_string(RawPort); }
  std::string Ipv6() const { return "rfc2217://[::1]:" + std::to_string(Ipv6Port); }

  Child& Process() { return *Server; }

  const unsigned Rfc2217Port;
  const unsigned RawPort;
  const unsigned Ipv6Port;

 private:
  std::optional<Child> Server;
};

// ser2net serving many devices, each on an RFC 2217 port and a raw port of its own.
class FleetServer {
 public:
  FleetServer(const std::string& scratch, const std::vector<std::string>& devices) {
    std::ofstream yaml(scratch + "/fleet.yaml");
    for (std::size_t i = 0; i < devices.size(); ++i) {
      Rfc2217Ports.push_back(FreeTcpPort());
      RawPorts.push_back(FreeTcpPort());
      const std::string connector = "    connector: serialdev," + devices[i] + ",9600n81,local\n";
      yaml << "connection: &rfc" << i << "\n    accepter: telnet(rfc2217),tcp,127.0.0.1,"
           << Rfc2217Ports[i] << "\n"
           << connector << "connection: &raw" << i << "\n    accepter: tcp,127.0.0.1,"
           << RawPorts[i] << "\n"
           << connector;
    }
    yaml.close();
    Server.emplace(std::vector<std::string>{kSer2netPath, "-n", "-u", "-P", scratch + "/fleet.pid",
                                            "-c", scratch + "/fleet.yaml"},
                   scratch + "/fleet");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      while (!IsListening(Rfc2217Ports[i]) || !IsListening(RawPorts[i])) {
        if (std::chrono::steady_clock::now() >= until) {
          throw std::runtime_error("ser2net did not start listening: " + Server->Err());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  std::string Rfc2217(std::size_t i) const {
    return "rfc2217://127.0.0.1:" + std::to_string(Rfc2217Ports[i]);
  }
  std::string Raw(std::size_t i) const { return "tcp://127.0.0.1:" + std::to_string(RawPorts[i]); }

  std::vector<unsigned> Rfc2217Ports;
  std::vector<unsigned> RawPorts;

 private:
  std::optional<Child> Server;
};

// A client of the test's own that holds a connection, as another user holding the port.
class HeldConnection {
 public:
  explicit HeldConnection(unsigned port) : Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd < 0 || connect(Fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      throw std::runtime_error("could not connect to port " + std::to_string(port));
    }
  }
  ~HeldConnection() { close(Fd); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  int Fd;
};

// A listener whose queue of connections is full: a connection to it is never answered, as a
// device server that has gone off the network.
class NeverAnswering {
 public:
  NeverAnswering() : Listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
        listen(Listener, 0) != 0 ||
        getsockname(Listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      throw std::runtime_error("no listener");
    }
    Port = ntohs(at.sin_port);
    // The queue holds one connection not yet accepted; the kernel drops what comes after it.
    for (int& filler : Fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    usleep(200'000);
  }
  ~NeverAnswering() {
    for (const int filler : Fillers) close(filler);
    close(Listener);
  }
  NeverAnswering(const NeverAnswering&) = delete;
  NeverAnswering& operator=(const NeverAnswering&) = delete;

  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(Port); }

 private:
  int Listener;
  int Fillers[2] = {-1, -1};
  unsigned Port = 0;
};

}  // namespace e2e
