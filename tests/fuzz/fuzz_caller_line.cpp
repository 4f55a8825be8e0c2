// Fuzzes what a caller sends before it is captured, in the pieces it comes in: the first byte
// says how the rest is cut. Whatever comes, no more than the bounded line is taken, a line read
// is one an id could be (no line end, no space around it, at most the longest id and its
// spaces), a piece at a time reads as all at once, and the site it names is only one that has
// that id and may call from the address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collect/caller_line.h"
#include "collect/sites.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

const std::vector<Site>& Sites() {
  static const std::vector<Site> sites = ReadSitesList(
                                             "site,port,id,from\n"
                                             "East,listen://:7200,rtu-east,10.0.0.0/8\n"
                                             "West,listen://:7200,rtu-west,\n")
                                             .Sites;
  return sites;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);
  CallerLine whole;
  CallerLine pieces;
  whole.Take(sent);
  for (std::size_t at = 0; at < sent.size(); at += piece) pieces.Take(sent.substr(at, piece));
  Require(whole.Now() == pieces.Now());
  if (whole.Now() != CallerLine::State::Read) return 0;
  const std::string& line = whole.Line();
  Require(line == pieces.Line());
  Require(!line.empty() && line.size() <= kLongestCallerId + 2);
  Require(line.find_first_of("\r\n") == std::string::npos);
  Require(line.front() != ' ' && line.back() != ' ' && line.front() != '\t' && line.back() != '\t');
  const std::uint8_t from[4] = {data[0], 1, 2, 3};
  const CallerVerdict verdict = WhichCaller(Sites(), {0, 1}, line, from, sizeof from);
  if (verdict.Site) {
    const Site& site = Sites()[*verdict.Site];
    Require(site.Id == line);
    Require(site.From.empty() || data[0] == 10);
  }
  return 0;
}
