// The collection's listening ports: one thread takes every call that comes, reads each
// caller's first line within its bounds (caller_line.h), and hands a caller identified as a
// site that waits for its call to that site; any other caller (from an address its site may not
// call from, with no id or one of no site, for a site captured or being captured, one too many
// waiting, one too slow) is closed at once and said on a line of its own. However many
// connections come, the thread's work for each is bounded and no site waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "collect/caller_line.h"
#include "collect/sites.h"
#include "devices/net_listener.h"

// The ports the sites that call in listen at, each once, in the order of the sites.
std::vector<ListenAt> ListeningPortsOf(const std::vector<Site>& sites);

class Switchboard {
 public:
  // `ports` bound at ListeningPortsOf(sites); `say` takes each line said about a caller.
  Switchboard(const std::vector<Site>& sites, std::shared_ptr<ListeningPorts> ports,
              std::function<void(const std::string&)> say);
  ~Switchboard();
  Switchboard(const Switchboard&) = delete;
  Switchboard& operator=(const Switchboard&) = delete;

  // Starts taking calls in a thread of its own; false with the system's words.
  bool Start(std::string& reason);
  // Takes no more calls; those not handed on are closed.
  void Finish();

  // Waits for a call of site `site` until the tick `until`, its stop or the program's: the
  // connection, or nullptr when none came. The site is waiting from now on; once a call is
  // handed over it is being captured, and callers as it are refused.
  std::unique_ptr<NetConnection> AwaitCall(std::size_t site, std::uint32_t until,
                                           const std::stop_token& stop);
  // The site waits for its call from now on (AwaitCall says so itself).
  void Expect(std::size_t site);
  // The site has ended: any caller as it is refused.
  void SiteEnded(std::size_t site);

  // One turn of the thread's loop: a wait for what comes, the new callers taken, the waiting
  // ones read. For tests, which run it without the thread.
  void Turn();
  // The callers taken and not yet identified.
  std::size_t UnidentifiedCount() const { return Unidentified.size(); }

 private:
  enum class SiteState { NotWaiting, Waiting, Captured, Ended };
  struct Caller {
    std::unique_ptr<AcceptedCall> Call;
    std::size_t Port = 0;
    std::uint32_t Since = 0;
    CallerLine Line;
  };

  void Serve();
  void TakeNewCallers();
  void ReadCallers();
  // Reads what came of the caller: true when it is identified or refused (done with).
  bool ReadCaller(Caller& caller, std::uint32_t now);
  // Keeps a caller not yet identified, closing another when there is no room for it.
  void Hold(Caller caller);
  std::size_t FromAddress(const std::vector<std::uint8_t>& from) const;
  void CloseOneOfTheMost();
  // The oldest caller from `from` (on `port`, or any port with kNone) is closed for `why`.
  void CloseOldest(std::size_t port, const std::vector<std::uint8_t>& from, const std::string& why);
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  void Identified(Caller& caller, const std::string& line);
  void Refuse(const Caller& caller, const std::string& why);
  std::uint32_t NextDeadline() const;
  // The refusals counted, by reason, once a minute has passed since the first (or at the end).
  void SayRefusalsCounted(bool atEnd);

  const std::vector<Site>& Sites;
  std::vector<ListenAt> Ports;
  std::vector<std::vector<std::size_t>> SitesOnPort;
  std::shared_ptr<ListeningPorts> Listening;
  std::function<void(const std::string&)> Say;
  std::vector<Caller> Unidentified;
  std::size_t RefusalsSaid = 0;
  std::map<std::string, std::size_t> RefusedSince;
  std::uint32_t CountFrom = 0;

  std::mutex Lock;  // what follows
  std::vector<SiteState> States;
  std::vector<std::unique_ptr<NetConnection>> HandedOver;
  bool Ending = false;
  std::thread Thread;
};
