// The Prometheus text format read back strictly, for the tests and the fuzz target: every line a
// "# HELP", a "# TYPE" or a sample of the family they began; each family's help and type once,
// before its samples, which lie together; names as the format allows; label values with only
// the format's escapes and valid UTF-8; no series twice; values that read as numbers.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/metrics_text.h"
#include "text/utf8.h"

namespace metrics {

struct Sample {
  // Being an ordered map, two samples with the same labels in a different written order compare
  // equal.
  std::map<std::string, std::string> Labels;  // unescaped
  double Value = 0;
};

struct Family {
  std::string Help;
  // Stays empty until the family's TYPE line is read; Scan takes an empty type to mean that none
  // has come yet.
  std::string Type;
  std::vector<Sample> Samples;
};

struct Scanned {
  std::map<std::string, Family> Families;
  std::vector<std::string> Order;  // of the families
  // Holds the first problem only; the families then hold just what was read up to that point.
  std::string Error;               // empty when the text is right

  // The value of the sample of `family` with exactly these labels; nothing when none.
  std::optional<double> Value(const std::string& family,
                              const std::map<std::string, std::string>& labels) const {
    const auto found = Families.find(family);
    if (found == Families.end()) return std::nullopt;
    for (const Sample& sample : found->second.Samples) {
      if (sample.Labels == labels) return sample.Value;
    }
    return std::nullopt;
  }
};

// Bytes below 0x80 stand for themselves; from any other byte on, Utf8CharacterAt gives the
// character's length, and a length of 0 ends the check as invalid.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    unsigned code = 0;
    const std::size_t length = Utf8CharacterAt(text, at, code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The labels of a sample from after its '{' to its '}'; false when they break the format.
inline bool ReadLabels(std::string_view text, std::size_t& at,
                       std::map<std::string, std::string>& labels) {
  // On success `at` ends just past the '}'. For `{a="x"} 5` it goes from 1 to 6 after the closing
  // quote, then to 7, the space before the value. Empty braces give no labels.
  while (at < text.size() && text[at] != '}') {
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos || equals + 1 >= text.size() || text[equals + 1] != '"') {
      return false;
    }
    const std::string name(text.substr(at, equals - at));
    if (!IsLabelName(name)) return false;
    std::string value;
    std::size_t i = equals + 2;
    for (; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\') {
        value.push_back(text[i]);
        continue;
      }
      // A backslash as the very last character has nothing to escape.
      if (++i >= text.size()) return false;
      if (text[i] == 'n') {
        value.push_back('\n');
      } else if (text[i] == '\\' || text[i] == '"') {
        value.push_back(text[i]);
      } else {
        return false;
      }
    }
    // The loop also ends when the text runs out before a closing quote; emplace refuses a label
    // name that was already given.
    if (i >= text.size() || !labels.emplace(name, value).second) return false;
    at = i + 1;
    if (at < text.size() && text[at] == ',') ++at;
  }
  if (at >= text.size()) return false;
  ++at;
  return true;
}

// Goes line by line with `current` as the family last begun by a HELP line; TYPE lines and samples
// must name it. Reading stops after the first line with a problem, and the checks on whole
// families follow at the end.
inline Scanned Scan(std::string_view text) {
  Scanned scanned;
  // Later problems don't replace the first, so a line may go on being read after it has failed.
  const auto fail = [&](const std::string& why, std::string_view line) {
    if (scanned.Error.empty()) scanned.Error = why + ": " + std::string(line);
  };
  if (!IsValidUtf8(text)) fail("no UTF-8", text.substr(0, 80));
  if (!text.empty() && text.back() != '\n') fail("no line end at the end", "");
  std::string current;
  std::set<std::string> ended;
  std::set<std::pair<std::string, std::map<std::string, std::string>>> series;
  std::size_t start = 0;
  while (start < text.size() && scanned.Error.empty()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      // Both prefixes, "# HELP " and "# TYPE ", are 7 characters long.
      const std::string_view rest = line.substr(7);
      const std::string name(rest.substr(0, rest.find(' ')));
      if (!IsMetricName(name)) fail("a bad family name", line);
      const std::string value(rest.size() > name.size() ? rest.substr(name.size() + 1) : "");
      const bool help = line[2] == 'H';
      if (help) {
        // Each HELP line makes the family's entry, so a family that is taken up again after
        // another one is caught here too.
        if (scanned.Families.count(name) != 0) fail("a family twice", line);
        if (!current.empty()) ended.insert(current);
        current = name;
        scanned.Families[name].Help = value;
        scanned.Order.push_back(name);
      } else {
        // A second TYPE for the same family fails as well, since its type is no longer empty.
        if (name != current || !scanned.Families[name].Type.empty()) fail("a stray type", line);
        if (value != "gauge" && value != "counter") fail("an unknown type", line);
        scanned.Families[name].Type = value;
      }
      continue;
    }
    if (line.empty() || line[0] == '#') {
      fail("a line of no kind", line);
      continue;
    }
    const std::size_t nameEnd = line.find_first_of("{ ");
    const std::string name(line.substr(0, nameEnd));
    // Since a sample must name the current family, and that family must have its type, samples lie
    // together and after their TYPE line.
    if (name != current || scanned.Families[name].Type.empty()) fail("a stray sample", line);
    Sample sample;
    std::size_t at = nameEnd;
    if (at != std::string_view::npos && line[at] == '{') {
      ++at;
      if (!ReadLabels(line, at, sample.Labels)) fail("bad labels", line);
    }
    // Without a '{' or a space in the line, `at` is npos and there is no value to read.
    if (at == std::string_view::npos || at >= line.size() || line[at] != ' ') {
      fail("no value", line);
      continue;
    }
    const std::string value(line.substr(at + 1));
    char* parsed = nullptr;
    sample.Value = std::strtod(value.c_str(), &parsed);
    // strtod must use up the whole rest of the line, so "5 1700" fails at the space and a
    // timestamp after the value is refused. Empty text needs its own test because there strtod's
    // end pointer equals the end of the string.
    if (value.empty() || parsed != value.c_str() + value.size()) fail("a bad value", line);
    // The labels are copied into the set here, before the sample is moved away below.
    if (!series.emplace(name, sample.Labels).second) fail("a series twice", line);
    scanned.Families[name].Samples.push_back(std::move(sample));
  }
  for (const auto& [name, family] : scanned.Families) {
    // Only a family without samples gets this far untyped; a sample would already have failed
    // above.
    if (family.Type.empty()) fail("a family without its type", name);
    if (family.Type == "counter" && name.size() < 6) fail("a counter without _total", name);
    if (family.Type == "counter" && name.compare(name.size() - 6, 6, "_total") != 0) {
      fail("a counter without _total", name);
    }
    if (family.Type != "counter" && name.size() >= 6 &&
        name.compare(name.size() - 6, 6, "_total") == 0) {
      fail("_total on no counter", name);
    }
  }
  return scanned;
}

}  // namespace metrics
