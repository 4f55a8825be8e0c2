// The Prometheus text exposition format (version 0.0.4): what Prometheus scrapes and what
// node_exporter's textfile collector reads. A family is its "# HELP" and "# TYPE" lines, then
// its samples, together: each the family's name, its labels and a value. Label values are
// outside input (a site's name, a file's): escaped as the format requires (a backslash, a
// double quote, a line feed) and valid UTF-8 whatever bytes they were given.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

enum class MetricType { Gauge, Counter };

struct MetricLabel {
  std::string_view Name;
  std::string_view Value;
};

class MetricsText {
 public:
  // A family begins; the samples until the next are its. `name` and `help` are the program's.
  void Family(std::string_view name, MetricType type, std::string_view help);
  // A sample of the family begun last.
  void Sample(std::span<const MetricLabel> labels, double value);
  void Sample(std::initializer_list<MetricLabel> labels, double value) {
    Sample(std::span<const MetricLabel>(labels.begin(), labels.size()), value);
  }

  const std::string& Text() const { return Out; }
  std::string& Text() { return Out; }

 private:
  std::string Name;
  std::string Out;
};

// A label's value as the format carries it between its double quotes: "\\", "\"" and "\n" for
// a backslash, a double quote and a line feed, every valid UTF-8 character as it is, and each
// byte that is no UTF-8 as U+FFFD.
void AppendLabelValue(std::string& out, std::string_view value);

// A sample's value: the shortest decimal that reads back as the same number ("12.5",
// "1709812345"), "NaN", "+Inf" or "-Inf".
std::string MetricValue(double value);

// Whether `name` may name a family ([a-zA-Z_:][a-zA-Z0-9_:]*) or a label ([a-zA-Z_][a-zA-Z0-9_]*,
// and not beginning with "__", which the format keeps for itself).
bool IsMetricName(std::string_view name);
bool IsLabelName(std::string_view name);
