// The connect to a device server, written once for every system: the host's addresses (itself
// when numeric, else looked up by the program's one lookup, ports/address_lookup.h), tried in
// the staggered order of connect_plan.h over the system's attempts (connect_attempts.h), within
// one limit in all, ended by a stop request. How it ended is a value; its words are made here,
// but for the system's own words of a failed attempt.
#include <algorithm>

#include "devices/connect_attempts.h"
#include "devices/connect_plan.h"
#include "devices/net_connection.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "ports/address_lookup.h"

namespace {

// A wait for the attempts returns this often to look at a stop request.
constexpr std::uint32_t kLongestSliceMs = 100;

ConnectResult Ended(ConnectEnd end, std::string words) { return {nullptr, end, std::move(words)}; }

ConnectResult Stopped() { return Ended(ConnectEnd::Stopped, "stopped"); }

std::string NoAnswerWithin(std::uint32_t limitMs) {
  return "no answer within " + std::to_string(limitMs / 1000) + " s";
}

std::string NotKnown(const std::string& host) { return "the host " + host + " is not known"; }

ConnectResult AttemptFailed(const AttemptFailure& failure, const Endpoint& to) {
  return Ended(failure.End, failure.End == ConnectEnd::NotKnown && failure.Words.empty()
                                ? NotKnown(to.Host)
                                : failure.Words);
}

// Where `address` may be reached: its host itself when numeric, else the addresses its name has,
// looked up within `limitMs`. False with how the connect ends when there are none.
bool EndpointsOf(const NetworkAddress& address, std::uint32_t limitMs,
                 std::vector<Endpoint>& endpoints, ConnectResult& failed) {
  if (CanonicalNumericHost(address.Host)) {
    endpoints = {{address.Host, address.Port}};
    return true;
  }
  const HostAddresses found = LookUpAddresses({address.Host}, limitMs).front();
  const std::string notLookedUp = "the name " + address.Host + " was not looked up: ";
  switch (found.What) {
    case HostAddresses::End::Found:
      for (const std::string& host : found.Addresses) endpoints.push_back({host, address.Port});
      return true;
    case HostAddresses::End::NotKnown:
      failed = Ended(ConnectEnd::NotKnown, NotKnown(address.Host));
      return false;
    case HostAddresses::End::NoAddress:
      failed = Ended(ConnectEnd::NoAddress, "the host " + address.Host + " has no address");
      return false;
    case HostAddresses::End::Failed:
      failed =
          Ended(ConnectEnd::NotLookedUp, "the host could not be looked up: " + found.SystemWords);
      return false;
    case HostAddresses::End::NotStarted:
      failed = Ended(ConnectEnd::NotLookedUp, notLookedUp + found.SystemWords);
      return false;
    case HostAddresses::End::TimedOut:
      failed = Ended(ConnectEnd::NotLookedUp, notLookedUp + NoAnswerWithin(limitMs));
      return false;
    case HostAddresses::End::Stopped:
      failed = Stopped();
      return false;
  }
  return false;
}

}  // namespace

ConnectResult ConnectToFirstThatAnswers(ConnectAttempts& attempts,
                                        const std::vector<Endpoint>& endpoints,
                                        std::uint32_t limitMs, std::uint32_t start) {
  std::vector<bool> isIpv6;
  for (const Endpoint& endpoint : endpoints) {
    isIpv6.push_back(endpoint.Host.find(':') != std::string::npos);
  }
  const std::vector<std::size_t> order = InterleavedByFamily(isIpv6);
  AttemptSchedule schedule(order.size(), limitMs, start);
  // What the last attempt that failed said, for when every one has.
  ConnectResult failed = Ended(ConnectEnd::NoAddress, "no address to connect to");
  for (;;) {
    if (StopRequested()) return Stopped();
    const std::uint32_t now = TickCount();
    while (schedule.NextIsDue(now)) {
      const Endpoint& to = endpoints[order[schedule.Start(now)]];
      std::size_t attempt = 0;
      AttemptFailure failure;
      switch (attempts.Begin(to, attempt, failure)) {
        case ConnectAttempts::Begun::Failed:
          schedule.Failed();
          failed = AttemptFailed(failure, to);
          break;
        case ConnectAttempts::Begun::Connected:
          return {attempts.Take(attempt), ConnectEnd::Connected, {}};
        case ConnectAttempts::Begun::Running:
          break;
      }
    }
    if (schedule.Exhausted()) return failed;
    if (schedule.Over(now)) return Ended(ConnectEnd::NoAnswer, NoAnswerWithin(limitMs));
    std::vector<ConnectAttempts::Ended> ended;
    AttemptFailure failure;
    if (!attempts.Wait(std::min(schedule.WaitMs(now), kLongestSliceMs), ended, failure)) {
      return Ended(failure.End, failure.Words);
    }
    for (const ConnectAttempts::Ended& end : ended) {
      if (end.Connected) return {attempts.Take(end.Attempt), ConnectEnd::Connected, {}};
      failed = Ended(end.Failure.End, end.Failure.Words);
      schedule.Failed();
    }
  }
}

ConnectResult ConnectTo(const NetworkAddress& address, std::uint32_t limitMs) {
  std::string words;
  const std::unique_ptr<ConnectAttempts> attempts = SystemConnectAttempts(words);
  if (!attempts) return Ended(ConnectEnd::Failed, words);
  const std::uint32_t start = TickCount();
  std::vector<Endpoint> endpoints;
  ConnectResult failed;
  if (!EndpointsOf(address, limitMs, endpoints, failed)) return failed;
  return ConnectToFirstThatAnswers(*attempts, endpoints, limitMs, start);
}
