// What a caller sends before it is captured: the first line, a router's registration text,
// which names the site when sites share a listening port. A listening port faces anyone, so the
// line is read within bounds: at most kLongestCallerId bytes of it, a few line ends before it,
// within kIdentifyWithinMs of the connect; the bytes of it are the router's and reach no report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/sites.h"

// A caller not identified within this long is closed.
inline constexpr std::uint32_t kIdentifyWithinMs = 10'000;
// Callers not yet identified held at once; another one closes one of the address that holds the
// most on the port that holds the most.
inline constexpr std::size_t kMostUnidentifiedCallers = 64;
// Of them, from one address; another from it closes that address's oldest.
inline constexpr std::size_t kMostUnidentifiedFromOneAddress = 8;
// Line ends taken before the line (a router that sends an empty line first).
inline constexpr std::size_t kMostLineEndsBefore = 8;

class CallerLine {
 public:
  enum class State { Reading, Read, TooLong, TooManyLineEnds };

  // Takes what came; once read, the rest is not taken (what followed the line).
  State Take(std::string_view bytes);
  State Now() const { return Seen; }
  // The line without its end and without the spaces and tabs around it, once read.
  const std::string& Line() const { return Text; }

 private:
  State Seen = State::Reading;
  std::size_t EndsBefore = 0;
  bool AfterCr = false;
  std::string Text;
};

// Why a caller is refused, or the site it is (an index into `sites`).
struct CallerVerdict {
  std::optional<std::size_t> Site;
  std::string Why;
};

// Whether a caller from `from` (4 or 16 bytes) may call on the listening port of the sites
// `onPort` (indices into `sites`) at all: as some site of it, before its line is read.
bool MayCallOnPort(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort,
                   const std::uint8_t* from, std::size_t size);

// Whether the sites on a listening port are told apart by the caller's line (else the port
// alone names its one site).
bool NeedsCallerLine(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort);

// The site a caller is, from its line (empty when none was read) and address; or why not.
CallerVerdict WhichCaller(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort,
                          const std::string& line, const std::uint8_t* from, std::size_t size);
