// A device server in simulated time for the network devices' tests: its RFC 2217 side as a
// script over a ScriptedServer, the devices opened over a scripted connection by the address's
// kind, and what the tests share to drive them (the logger's line settings, short reads).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/comm_values.h"
#include "devices/device_opener.h"
#include "devices/raw_tcp_device.h"
#include "devices/rfc2217_device.h"
#include "devices/telnet.h"
#include "ports/network_address.h"
#include "tests/support/scripted_connection.h"

namespace device_server {

inline std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline NetworkAddress AddressOf(const std::string& text) {
  std::string error;
  return *ParseNetworkAddress(text, error);
}

inline const std::string kServer = "rfc2217://site-4.example:7001";
inline const std::string kRawServer = "tcp://site-4.example:7002";
// What the RFC 2217 device says once of a server that answers TIMING-MARK, as the script does.
inline const std::string kTimingMarkNote =
    kServer +
    ": the device server answers a Telnet TIMING-MARK after each command byte: the pause before "
    "the next counts from that answer, whatever lies between";

// The device at `address` (RFC 2217 or raw, by its scheme) over a scripted connection to
// `server`; nullptr with `failure` when the server refused.
inline std::unique_ptr<CommDevice> OpenOver(const std::string& address, ScriptedServer& server,
                                            DeviceFailure& failure) {
  auto connection = std::make_unique<ScriptedConnection>(server);
  const NetworkAddress at = AddressOf(address);
  return at.What == NetworkAddress::Kind::Rfc2217
             ? OpenRfc2217Device(at, std::move(connection), failure)
             : OpenRawTcpDevice(at, std::move(connection), 0, failure);
}

inline std::unique_ptr<CommDevice> OpenOver(const std::string& address, ScriptedServer& server) {
  DeviceFailure failure;
  return OpenOver(address, server, failure);
}

// The transports in place of the system's while it lives.
class ScopedTransports {
 public:
  explicit ScopedTransports(std::vector<Transport> transports) {
    InstallTransports(std::move(transports));
  }
  ~ScopedTransports() { InstallTransports({}); }
  ScopedTransports(const ScopedTransports&) = delete;
  ScopedTransports& operator=(const ScopedTransports&) = delete;
};

// A device server in RFC 2217 mode as a script: it takes up the option (or refuses it, or
// says nothing), answers SET-BAUDRATE (with the speed asked, another or none), and passes the
// data bytes to its serial port, IAC IAC as one byte.
class Rfc2217Script {
 public:
  enum class Option { Takes, Refuses, Silent };

  explicit Rfc2217Script(ScriptedServer& server) : Server(server) {
    Server.OnPiece = [this](const ScriptedServer::Piece& piece) { Take(piece); };
  }

  Option Answer = Option::Takes;
  std::optional<std::uint32_t> SpeedAnswer;     // the speed said back; nothing: the speed asked
  std::optional<std::string> SpeedAnswerBytes;  // said back as they are, of any length
  bool AnswersSpeed = true;
  // Answers IAC DO TIMING-MARK with IAC WONT TIMING-MARK, as ser2net does.
  bool AnswersTimingMark = true;
  std::uint32_t AnswerDelayMs = 5;
  // The in-band probes it answered: TIMING-MARKs and SET-BAUDRATE queries (a speed of 0), which
  // are no settings and so are not among the Requests.
  int TimingMarks = 0;
  int SpeedQueries = 0;
  // Each data byte at the serial port, with the tick it left the server.
  std::vector<std::pair<std::uint32_t, unsigned char>> Serial;
  std::function<void(std::uint32_t at, unsigned char byte)> OnSerialByte;
  std::vector<std::pair<unsigned char, std::string>> Requests;
  std::uint32_t Speed = 0;
  int OptionAnswers = 0;

 private:
  void Take(const ScriptedServer::Piece& piece) {
    std::string data;
    std::vector<telnet::Event> events;
    Decoder.Feed(piece.Bytes, data, events);
    for (const telnet::Event& event : events) Handle(event, piece.At);
    for (const char c : data) {
      Serial.emplace_back(piece.At, static_cast<unsigned char>(c));
      if (OnSerialByte) OnSerialByte(piece.At, static_cast<unsigned char>(c));
    }
  }

  void Handle(const telnet::Event& event, std::uint32_t at) {
    using namespace telnet;
    const std::uint32_t answerAt = at + AnswerDelayMs;
    if (event.What == Event::Kind::Do && event.Option == TIMING_MARK) {
      ++TimingMarks;
      if (AnswersTimingMark) Server.SendAt(answerAt, Negotiation(WONT, TIMING_MARK));
      return;
    }
    if (event.What == Event::Kind::Will && event.Option == COM_PORT_OPTION) {
      if (Answer == Option::Silent || OptionAnswers++ > 0) return;
      Server.SendAt(answerAt, Negotiation(Answer == Option::Takes ? DO : DONT, COM_PORT_OPTION));
      return;
    }
    if (event.What != Event::Kind::Subnegotiation || event.Option != COM_PORT_OPTION) return;
    const auto command = static_cast<unsigned char>(event.Payload[0]);
    const std::string value = event.Payload.substr(1);
    if (command == SET_BAUDRATE && ValueOfFourBytes(value) == 0 && value.size() == 4) {
      ++SpeedQueries;
      if (AnswersSpeed) {
        Server.SendAt(answerAt, ComPortRequest(kServerAnswer + SET_BAUDRATE, FourBytes(Speed)));
      }
      return;
    }
    Requests.emplace_back(command, value);
    if (command == SET_BAUDRATE) {
      Speed = ValueOfFourBytes(value);
      if (!AnswersSpeed) return;
      Server.SendAt(
          answerAt,
          ComPortRequest(kServerAnswer + SET_BAUDRATE,
                         SpeedAnswerBytes.value_or(FourBytes(SpeedAnswer.value_or(Speed)))));
      if (SpeedAnswer) Speed = *SpeedAnswer;
    } else if (command != SET_CONTROL) {
      Server.SendAt(answerAt, ComPortRequest(kServerAnswer + command, value));
    }
  }

  ScriptedServer& Server;
  telnet::Decoder Decoder;
};

inline comm::DCB LoggerSettings(comm::DWORD baudRate) {
  comm::DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = baudRate;
  dcb.fBinary = 1;
  dcb.fDtrControl = comm::DTR_CONTROL_ENABLE;
  dcb.fRtsControl = comm::RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  dcb.Parity = comm::NOPARITY;
  dcb.StopBits = comm::ONESTOPBIT;
  return dcb;
}

// A read that ends once the line has been quiet for 50 ms after a byte, within a second.
inline comm::COMMTIMEOUTS ShortReads() {
  comm::COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutConstant = 1000;
  return timeouts;
}

inline std::string ReadAll(CommDevice& device) {
  std::string got;
  char buffer[512];
  comm::DWORD read = 0;
  while (device.Read(buffer, sizeof buffer, read, ShortReads()) && read > 0) {
    got.append(buffer, read);
  }
  return got;
}

}  // namespace device_server
