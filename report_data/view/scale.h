// Where a quantity stands in a picture: a stretch of a domain (minutes since 1970, a count, the
// index of a capture) laid onto a stretch of the picture's whole units, as the pictures of the
// view are drawn. The pictures' layouts are here too, each picture's in one place.
#pragma once

#include <algorithm>
#include <cstdint>

class LinearScale {
 public:
  // `domainFrom` lies at `at`, `domainTo` at `at` + `length`; an empty domain is one unit wide.
  LinearScale(std::int64_t domainFrom, std::int64_t domainTo, std::int64_t at, std::int64_t length)
      : From(domainFrom),
        Span(std::max<std::int64_t>(1, domainTo - domainFrom)),
        At(at),
        Length(length) {}

  // Where `value` stands.
  std::int64_t operator()(std::int64_t value) const { return At + (value - From) * Length / Span; }
  // How long `amount` of the domain is (a bar's height for a count).
  std::int64_t Extent(std::int64_t amount) const { return amount * Length / Span; }
  // The room of one unit of the domain, whole units, at least one (a bar's width less a gap).
  std::int64_t Step(std::int64_t gap = 0) const {
    return std::max<std::int64_t>(1, Length / Span - gap);
  }

 private:
  std::int64_t From;
  std::int64_t Span;
  std::int64_t At;
  std::int64_t Length;
};

// #timeline: the bars of entries over time above three lanes, one per direction, and the axis.
struct TimelineLayout {
  static constexpr std::int64_t Left = 48, Width = 900, Top = 10, Bars = 60, LaneHeight = 26;
  static constexpr std::int64_t LanesTop = Top + Bars + 8;
  static constexpr std::int64_t Axis = LanesTop + 3 * LaneHeight;
  // With entries beyond the break: the axis ends short of the edge, the break, then their room.
  static constexpr std::int64_t BreakGap = 30, BeyondWidth = 60;
};

// #captures: every capture's characters (bars above) and entries (a line below).
struct CapturesChartLayout {
  static constexpr std::int64_t Left = 60, Width = 880, Height = 70, Gap = 26;
  static constexpr std::int64_t EntriesTop = 10 + Height + Gap;
  static constexpr std::int64_t Bottom = 10 + 2 * Height + Gap;
};
