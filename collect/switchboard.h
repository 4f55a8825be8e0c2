// The collection's listening ports: one thread takes every call that comes, reads each
// caller's first line within its bounds (caller_line.h), and holds a caller identified as a
// site that has not ended until that site waits for its call, however early it came (a router
// that is always online dials until it is connected, long before its site's turn): one call a
// site, the newest (a router dials again only when its call is gone for it), watched for its
// hang-up while held. Any other caller (from an address its site may not call from, with no id
// or one of no site, for a site that has ended, one too many waiting to say who it is, one too
// slow) is closed at once and said (refusals_said.h). However many connections come, the
// thread's work for each is bounded and no site waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "collect/caller_line.h"
#include "collect/refusals_said.h"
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
  // handed over it is being captured, and a call as it meanwhile is held for its next wait.
  std::unique_ptr<NetConnection> AwaitCall(std::size_t site, std::uint32_t until,
                                           const std::stop_token& stop);
  // The site waits for its call from now on (AwaitCall says so itself).
  void Expect(std::size_t site);
  // The call handed over ended before the logger sent anything: no capture, told as a refusal
  // is, and the site waits for its next call.
  void CallBroughtNothing(std::size_t site);
  // The site has ended: any caller as it is refused, the one held too.
  void SiteEnded(std::size_t site);

  // One turn of the thread's loop: a wait for what comes, the new callers taken, the waiting
  // ones read. For tests, which run it without the thread.
  void Turn();
  // The callers taken and not yet identified.
  std::size_t UnidentifiedCount() const { return Unidentified.size(); }
  // The calls identified and held until their sites take them.
  std::size_t HeldCount() const;

 private:
  enum class SiteState { NotWaiting, Waiting, Captured, Ended };
  struct Caller {
    std::unique_ptr<AcceptedCall> Call;
    std::size_t Port = 0;
    std::uint32_t Since = 0;
    CallerLine Line;
    std::size_t BytesWhileHeld = 0;
  };

  void Serve();
  void TakeNewCallers();
  void ReadCallers();
  // Reads what came of the caller: true when it is identified or refused (done with).
  bool ReadCaller(Caller& caller, std::uint32_t now);
  // Keeps a caller not yet identified, closing another when there is no room for it once what
  // waits in the sockets is read: a caller whose line has come is never closed for room.
  void KeepUnidentified(Caller caller);
  // Holds an identified caller for its site, in the place of an older one.
  void HoldForSite(std::size_t site, Caller caller);
  // The held calls that hung up closed; what else they sent is the router's.
  void WatchHeldCalls();
  // The held calls handed to their sites that wait, refused for those that ended.
  void PassHeldCalls();
  std::size_t FromAddress(const std::vector<std::uint8_t>& from) const;
  void CloseOneOfTheMost();
  // The oldest caller from `from` (on `port`, or any port with kNone) is closed for `why`.
  void CloseOldest(std::size_t port, const std::vector<std::uint8_t>& from, const std::string& why);
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  void Identified(Caller& caller, const std::string& line);
  void Refuse(const Caller& caller, const std::string& why);
  // The caller closed, held for its site, for `why`.
  void CloseHeld(std::size_t site, const std::string& why);
  std::uint32_t NextDeadline() const;

  const std::vector<Site>& Sites;
  std::vector<ListenAt> Ports;
  std::vector<std::vector<std::size_t>> SitesOnPort;
  std::shared_ptr<ListeningPorts> Listening;
  RefusalsSaid Told;
  std::vector<Caller> Unidentified;
  // By site: the call held for it, of this thread alone (a site's thread gets it by HandedOver).
  std::vector<std::optional<Caller>> Held;

  mutable std::mutex Lock;  // what follows
  std::vector<SiteState> States;
  std::vector<std::unique_ptr<NetConnection>> HandedOver;
  bool Ending = false;
  std::thread Thread;
};
