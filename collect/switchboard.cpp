#include "collect/switchboard.h"

#include <algorithm>
#include <map>

#include "platform/clock.h"
#include "platform/stop_request.h"
#include "platform/thread_start.h"
#include "text/quoted_name.h"

namespace {

// The thread looks at whether it is to end at least this often.
constexpr std::uint32_t kLongestWaitMs = 250;
// A site waiting for its call looks for it this often.
constexpr std::uint32_t kCallLookMs = 50;
// What a held call may send before its site takes it: a router's heartbeats for the whole
// window, not a stream that would keep the thread reading.
constexpr std::size_t kMostBytesWhileHeld = 64 * 1024;

// Tells whether a tick is reached even when the 32-bit counter wraps: until 0xFFFFFFF0 and now
// 0x10 differ by 32, so it has passed. It holds while the two are less than 2^31 ms (about 24
// days) apart.
bool Passed(std::uint32_t now, std::uint32_t until) {
  return static_cast<std::int32_t>(now - until) >= 0;
}

}  // namespace

std::vector<ListenAt> ListeningPortsOf(const std::vector<Site>& sites) {
  std::vector<ListenAt> ports;
  std::map<std::string, bool> seen;
  for (const Site& site : sites) {
    if (!site.CallsIn() || !seen.emplace(ListeningPortOf(site), true).second) continue;
    ports.push_back({site.Choice.Address.Host, site.Choice.Address.Port, site.Port});
  }
  return ports;
}

Switchboard::Switchboard(const std::vector<Site>& sites, std::shared_ptr<ListeningPorts> ports,
                         std::function<void(const std::string&)> say)
    : Sites(sites),
      Ports(ListeningPortsOf(sites)),
      SitesOnPort(Ports.size()),
      Listening(std::move(ports)),
      Told(std::move(say)),
      Held(sites.size()),
      States(sites.size(), SiteState::NotWaiting),
      HandedOver(sites.size()) {
  std::map<std::string, std::size_t> portOf;
  for (const Site& site : sites) {
    if (site.CallsIn()) portOf.emplace(ListeningPortOf(site), portOf.size());
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].CallsIn()) SitesOnPort[portOf.at(ListeningPortOf(sites[i]))].push_back(i);
  }
}

Switchboard::~Switchboard() { Finish(); }

bool Switchboard::Start(std::string& reason) {
  return StartThread([this] { Serve(); }, Thread, reason);
}

void Switchboard::Finish() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Ending = true;
  }
  // Lock is released before the join, since Serve needs it to see Ending; holding it here would
  // deadlock. A thread never started or already joined is not joinable, so a second Finish, as
  // from the destructor, does nothing more.
  if (Thread.joinable()) Thread.join();
}

std::unique_ptr<NetConnection> Switchboard::AwaitCall(std::size_t site, std::uint32_t until,
                                                      const std::stop_token& stop) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      // The slot is looked at before the deadline, so a call handed over during the last wait is
      // still returned when `until` has passed meanwhile.
      if (HandedOver[site]) {
        States[site] = SiteState::Captured;
        return std::move(HandedOver[site]);
      }
      States[site] = SiteState::Waiting;
      if (Passed(TickCount(), until) || StopRequested() || stop.stop_requested()) {
        States[site] = SiteState::NotWaiting;
        return nullptr;
      }
    }
    // The wait is outside the lock, so the thread can hand a call over. Should `until` pass just
    // before the subtraction, it wraps to a huge number and the minimum is still kCallLookMs.
    IdleWait(std::min<std::uint32_t>(kCallLookMs, until - TickCount()));
  }
}

void Switchboard::Expect(std::size_t site) {
  const std::lock_guard<std::mutex> hold(Lock);
  // Sets a site waiting from any state, Captured and Ended included, unless a call already lies in
  // its slot.
  if (!HandedOver[site]) States[site] = SiteState::Waiting;
}

void Switchboard::CallBroughtNothing(std::size_t site) {
  Expect(site);
  Told.Tell("the call of the site " + QuotedName(Sites[site].Name) +
                " ended before the logger sent anything: the site waits for its next call",
            "the call ended before the logger sent anything");
}

std::size_t Switchboard::HeldCount() const {
  return static_cast<std::size_t>(
      std::count_if(Held.begin(), Held.end(),
                    [](const std::optional<Caller>& held) { return held.has_value(); }));
}

void Switchboard::SiteEnded(std::size_t site) {
  const std::lock_guard<std::mutex> hold(Lock);
  States[site] = SiteState::Ended;
  // A call handed over but never fetched by AwaitCall is closed here.
  HandedOver[site].reset();
}

void Switchboard::Serve() {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      if (Ending) break;
    }
    Turn();
  }
  Unidentified.clear();
  for (std::optional<Caller>& held : Held) held.reset();
  Told.SayCounted(true);
}

void Switchboard::Turn() {
  std::vector<NetConnection*> watched;
  for (const Caller& caller : Unidentified) watched.push_back(caller.Call->Connection.get());
  for (const std::optional<Caller>& held : Held) {
    if (held) watched.push_back(held->Call->Connection.get());
  }
  Listening->Wait(watched, NextDeadline());
  TakeNewCallers();
  ReadCallers();
  WatchHeldCalls();
  PassHeldCalls();
  Told.SayCounted(false);
}

std::uint32_t Switchboard::NextDeadline() const {
  // A held call goes to its site soon after the site begins to wait.
  std::uint32_t wait = HeldCount() != 0 ? kCallLookMs : kLongestWaitMs;
  const std::uint32_t now = TickCount();
  for (const Caller& caller : Unidentified) {
    const std::uint32_t used = now - caller.Since;
    wait = std::min(wait, used >= kIdentifyWithinMs ? 0 : kIdentifyWithinMs - used);
  }
  return wait;
}

void Switchboard::TakeNewCallers() {
  for (std::size_t port = 0; port < Ports.size(); ++port) {
    // As many as wait, but a bounded number a turn: the callers read meanwhile.
    for (std::size_t taken = 0; taken < kMostUnidentifiedCallers; ++taken) {
      std::string failed;
      std::unique_ptr<AcceptedCall> call = Listening->Accept(port, failed);
      if (!failed.empty()) {
        // Out of descriptors, the port says so again at every try: counted as refusals are.
        Told.Tell("a call on " + Ports[port].Text + " could not be taken: " + failed,
                  "it could not be taken: " + failed);
      }
      if (!call) break;
      Caller caller{std::move(call), port, TickCount(), {}};
      const CallerAddress& from = caller.Call->From;
      if (!MayCallOnPort(Sites, SitesOnPort[port], from.Bytes.data(), from.Bytes.size())) {
        Refuse(caller, "the address may call as no site of the port");
        continue;
      }
      if (!NeedsCallerLine(Sites, SitesOnPort[port])) {
        Identified(caller, {});
        continue;
      }
      // A caller whose line is in already is identified before any caller is closed for room.
      if (!ReadCaller(caller, TickCount())) KeepUnidentified(std::move(caller));
    }
  }
}

void Switchboard::KeepUnidentified(Caller caller) {
  const std::vector<std::uint8_t>& from = caller.Call->From.Bytes;
  const auto full = [&] {
    return FromAddress(from) >= kMostUnidentifiedFromOneAddress ||
           Unidentified.size() >= kMostUnidentifiedCallers;
  };
  // Routers behind one carrier's address dial at once: those whose line is in are identified,
  // and leave the list, before any is closed for room.
  if (full()) ReadCallers();
  if (FromAddress(from) >= kMostUnidentifiedFromOneAddress) {
    CloseOldest(kNone, from,
                std::to_string(kMostUnidentifiedFromOneAddress) +
                    " callers from its address were waiting to say who they are: the one waiting "
                    "longest is closed");
  } else if (Unidentified.size() >= kMostUnidentifiedCallers) {
    CloseOneOfTheMost();
  }
  Unidentified.push_back(std::move(caller));
}

std::size_t Switchboard::FromAddress(const std::vector<std::uint8_t>& from) const {
  return static_cast<std::size_t>(
      std::count_if(Unidentified.begin(), Unidentified.end(),
                    [&](const Caller& caller) { return caller.Call->From.Bytes == from; }));
}

// Needs a list that is not empty, or `oldest` would point at nothing. With three callers from A
// and two from B on port 0, and four from A on port 1, port 0 holds the most (5), only its callers
// are counted by address, and A's oldest there goes. Ports that tie for the most have their
// addresses counted together.
void Switchboard::CloseOneOfTheMost() {
  // However the flood comes, the one closed is of the port, and of the address there, that holds
  // the most: a caller of another port or address keeps its place. Of those that hold as many,
  // the oldest caller's goes.
  std::vector<std::size_t> onPort(Ports.size(), 0);
  for (const Caller& caller : Unidentified) ++onPort[caller.Port];
  const std::size_t mostOnPort = *std::max_element(onPort.begin(), onPort.end());
  std::map<std::string, std::size_t> fromAddress;  // by the address's text: one for each
  std::size_t mostFrom = 0;
  for (const Caller& caller : Unidentified) {
    if (onPort[caller.Port] != mostOnPort) continue;
    mostFrom = std::max(mostFrom, ++fromAddress[caller.Call->From.Text]);
  }
  const auto oldest = std::find_if(Unidentified.begin(), Unidentified.end(), [&](const Caller& c) {
    return onPort[c.Port] == mostOnPort && fromAddress[c.Call->From.Text] == mostFrom;
  });
  const std::vector<std::uint8_t> from = oldest->Call->From.Bytes;
  CloseOldest(oldest->Port, from,
              std::to_string(kMostUnidentifiedCallers) +
                  " callers were waiting to say who they are: the one waiting longest of the "
                  "address holding the most is closed");
}

void Switchboard::CloseOldest(std::size_t port, const std::vector<std::uint8_t>& from,
                              const std::string& why) {
  // The list is in the order taken: the first found is the oldest.
  for (auto it = Unidentified.begin(); it != Unidentified.end(); ++it) {
    if ((port == kNone || it->Port == port) && it->Call->From.Bytes == from) {
      Refuse(*it, why);
      // The refusal reads the record, so it comes before the erase; the return follows at once
      // because the erase invalidates the iterator.
      Unidentified.erase(it);
      return;
    }
  }
}

void Switchboard::ReadCallers() {
  const std::uint32_t now = TickCount();
  // Rebuilding the list keeps the order in which callers were taken, which CloseOldest relies on.
  // Those done with stay behind in the old vector and are destroyed by the assignment.
  std::vector<Caller> still;
  for (Caller& caller : Unidentified) {
    if (!ReadCaller(caller, now)) still.push_back(std::move(caller));
  }
  Unidentified = std::move(still);
}

bool Switchboard::ReadCaller(Caller& caller, std::uint32_t now) {
  std::string bytes;
  std::string reason;
  const bool open = caller.Call->Connection->Receive(bytes, reason);
  // No more than the line is looked at, however much came.
  const CallerLine::State state = caller.Line.Take(bytes);
  // What the line says is judged before `open` and the time: a caller that sent its id and hung
  // up, or whose line came just as its time ran out, is still identified. The time runs from when
  // the call was taken, so sending bytes slowly does not extend it.
  if (state == CallerLine::State::Read) {
    Identified(caller, caller.Line.Line());
  } else if (state == CallerLine::State::TooLong) {
    Refuse(caller,
           "it sent more than " + std::to_string(kLongestCallerId) + " bytes without an id line");
  } else if (state == CallerLine::State::TooManyLineEnds) {
    Refuse(caller, "it sent more than " + std::to_string(kMostLineEndsBefore) +
                       " empty lines before its id line");
  } else if (!open) {
    Refuse(caller, "it hung up before it sent its id line");
  } else if (now - caller.Since >= kIdentifyWithinMs) {
    Refuse(caller, "it sent no id line within " + std::to_string(kIdentifyWithinMs / 1000) + " s");
  } else {
    return false;
  }
  return true;
}

void Switchboard::Identified(Caller& caller, const std::string& line) {
  const CallerAddress& from = caller.Call->From;
  const CallerVerdict verdict =
      WhichCaller(Sites, SitesOnPort[caller.Port], line, from.Bytes.data(), from.Bytes.size());
  if (!verdict.Site) {
    Refuse(caller, verdict.Why);
    return;
  }
  const std::size_t site = *verdict.Site;
  bool ended = false;
  {
    const std::lock_guard<std::mutex> hold(Lock);
    ended = States[site] == SiteState::Ended;
  }
  if (ended) {
    Refuse(caller, "the site " + QuotedName(Sites[site].Name) + " has ended");
    return;
  }
  HoldForSite(site, std::move(caller));
}

void Switchboard::HoldForSite(std::size_t site, Caller caller) {
  // The router that dialled again has given up its older call, whatever our end still sees of
  // it; and a caller who got in first keeps no site's place for the whole window.
  if (Held[site]) CloseHeld(site, "a newer call came as its site");
  Held[site] = std::move(caller);
}

void Switchboard::CloseHeld(std::size_t site, const std::string& why) {
  const Caller& held = *Held[site];
  Told.Tell("closed a call on " + QuotedName(Ports[held.Port].Text) + " from " +
                held.Call->From.Text + " held for the site " + QuotedName(Sites[site].Name) + ": " +
                why,
            why);
  Held[site].reset();
}

void Switchboard::WatchHeldCalls() {
  for (std::size_t site = 0; site < Held.size(); ++site) {
    if (!Held[site]) continue;
    std::string bytes;
    std::string reason;
    // Before its site takes it, what comes is the router's (a heartbeat, its id again): no
    // logger speaks unasked.
    const bool open = Held[site]->Call->Connection->Receive(bytes, reason);
    Held[site]->BytesWhileHeld += bytes.size();
    if (!open) {
      CloseHeld(site, "it hung up before its site took the call");
    } else if (Held[site]->BytesWhileHeld > kMostBytesWhileHeld) {
      CloseHeld(site, "it sent more than " + std::to_string(kMostBytesWhileHeld) +
                          " bytes before its site took the call");
    }
  }
}

void Switchboard::PassHeldCalls() {
  std::vector<std::size_t> ended;
  {
    const std::lock_guard<std::mutex> hold(Lock);
    for (std::size_t site = 0; site < Held.size(); ++site) {
      if (!Held[site]) continue;
      if (States[site] == SiteState::Ended) {
        ended.push_back(site);
      } else if (States[site] == SiteState::Waiting && !HandedOver[site]) {
        HandedOver[site] = std::move(Held[site]->Call->Connection);
        Held[site].reset();
      }
    }
  }
  for (const std::size_t site : ended) {
    Refuse(*Held[site], "the site " + QuotedName(Sites[site].Name) + " has ended");
    Held[site].reset();
  }
}

void Switchboard::Refuse(const Caller& caller, const std::string& why) {
  // The connection closes with the caller's record, as it leaves the list.
  Told.Tell("refused a call on " + QuotedName(Ports[caller.Port].Text) + " from " +
                caller.Call->From.Text + ": " + why,
            why);
}
