/*
 * Gathers a caller's first line byte by byte and decides from it, the listening port and the
 * address which site is calling. Take keeps its state between calls, so a line may arrive split
 * over several reads. MayCallOnPort needs no line; WhichCaller settles on one site and then checks
 * the address against that site alone.
 */
#include "collect/caller_line.h"

#include "text/quoted_name.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

CallerLine::State CallerLine::Take(std::string_view bytes) {
  for (const char c : bytes) {
    if (Seen != State::Reading) break;
    const bool secondOfCrLf = AfterCr && c == '\n';
    AfterCr = c == '\r';
    if (IsLineEnd(c)) {
      Text = Trimmed(Text);
      // An empty line, or one of spaces, before the line: a few are taken. CR LF is one end.
      if (Text.empty()) {
        // Eight blank ends pass and the ninth gives TooManyLineEnds; a CR LF adds one, even when
        // split between two calls.
        if (!secondOfCrLf && ++EndsBefore > kMostLineEndsBefore) Seen = State::TooManyLineEnds;
        continue;
      }
      Seen = State::Read;
      break;
    }
    // Surrounding blanks count here, as trimming waits for the line end; an end arriving at
    // exactly this size still completes the line.
    if (Text.size() == kLongestCallerId + 2) {
      // Room for a space or tab either side of the longest id.
      Seen = State::TooLong;
      break;
    }
    Text.push_back(c);
  }
  return Seen;
}

bool MayCallOnPort(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort,
                   const std::uint8_t* from, std::size_t size) {
  for (const std::size_t i : onPort) {
    if (sites[i].From.empty() || InAddressRanges(sites[i].From, from, size)) return true;
  }
  return false;
}

bool NeedsCallerLine(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort) {
  // An empty `onPort` gives true as well, so WhichCaller takes front() only of a list of one.
  return onPort.size() != 1 || !sites[onPort.front()].Id.empty();
}

CallerVerdict WhichCaller(const std::vector<Site>& sites, const std::vector<std::size_t>& onPort,
                          const std::string& line, const std::uint8_t* from, std::size_t size) {
  std::optional<std::size_t> found;
  if (!NeedsCallerLine(sites, onPort)) {
    found = onPort.front();
  } else {
    for (const std::size_t i : onPort) {
      if (sites[i].Id == line) found = i;
    }
  }
  if (!found) {
    return {std::nullopt, line.empty() ? std::string("it sent no id")
                                       : "its id " + QuotedNameCut(line) + " is no site's"};
  }
  const Site& site = sites[*found];
  // MayCallOnPort accepts an address that any one site of the port admits, so the site found needs
  // its own check.
  if (!site.From.empty() && !InAddressRanges(site.From, from, size)) {
    return {std::nullopt, "it called as the site " + QuotedNameCut(site.Name) +
                              " from an address that site may not call from"};
  }
  return {found, {}};
}
