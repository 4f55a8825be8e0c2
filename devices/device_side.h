// What a device has beside the Win32 calls (devices/comm_device.h): its notes, why it went,
// how much of the pause it gives, what it tells of its link. The handle table hands it to
// COMMPORT (comm::SideOf) and COMMPORT to the capture (Communicator::Side) as it is, so a new
// ability of this kind is written here and in the devices that have it, nowhere between.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a device tells what happens on its link that its calls do not show (a device server's
// negotiation), for a trace of the wire.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void Event(std::string_view words) = 0;
};

class DeviceSide {
 public:
  // What the device has to say of itself since it was last asked, for the operator and the
  // record (a device server that set another speed, a link that sets none).
  virtual std::vector<std::string> TakeNotes() { return {}; }
  // Once a call failed because the device went: why, in a sentence of its own; empty where the
  // program's own words for a lost device say it (a port that went away).
  virtual std::string LossWords() const { return {}; }
  // How much of the pause before the next command byte had passed at the logger when the last
  // write returned, in ms: 0 where a write returns as the byte leaves for the line (a port); on
  // a network link what the way there and back makes up for, less a guard (below 0 where the
  // guard is the more).
  virtual int PausePassedMs() const { return 0; }
  // Tells `events` (nullptr: no one) from now on what happens on the link beyond the calls.
  virtual void TellLineEvents(LineEvents* /*events*/) {}

 protected:
  // A side is the device's, and goes with it.
  ~DeviceSide() = default;
};

// The side of no device (a channel not open): nothing to say, no pause given.
inline DeviceSide& NoDeviceSide() {
  class Nothing final : public DeviceSide {};
  static Nothing nothing;
  return nothing;
}
