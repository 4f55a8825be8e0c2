// What became of the calls that were no capture (refused, closed, not taken, ended before the
// logger sent anything), told to people so that a flood is told in a few lines: the first
// kRefusalsSaidInFull each on a line of its own, the rest counted by reason and said once a
// minute has passed since the first counted, and at the end. The switchboard's thread and the
// sites' threads tell it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

inline constexpr std::size_t kRefusalsSaidInFull = 20;
inline constexpr std::uint32_t kRefusalsCountedMs = 60'000;
// Reasons counted apart; the others are counted together.
inline constexpr std::size_t kReasonsCounted = 16;

class RefusalsSaid {
 public:
  explicit RefusalsSaid(std::function<void(const std::string&)> say) : Say(std::move(say)) {}

  // `line` said in full while few were said, else counted as `reason` (words of the
  // program's, the same for every caller: an id or address in it would make every reason new).
  void Tell(const std::string& line, const std::string& reason);
  // The counts said, once a minute has passed since the first of them (or now, at the end).
  void SayCounted(bool atEnd);

 private:
  std::function<void(const std::string&)> Say;
  std::mutex Lock;  // what follows
  std::size_t SaidInFull = 0;
  std::map<std::string, std::size_t> CountedSince;
  std::uint32_t CountFrom = 0;
};
