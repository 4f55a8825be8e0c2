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
#include <vector>

enum class MetricType { Gauge, Counter };

struct MetricLabel {
  std::string_view Name;
  std::string_view Value;
};

class MetricsText {
 public:
  // Labels every sample carries after its own (a shard's, given by the user): their values
  // must outlive the text.
  void OnEverySample(std::span<const MetricLabel> labels) {
    Everywhere.assign(labels.begin(), labels.end());
  }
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
  std::vector<MetricLabel> Everywhere;
};

// A label's value as the format carries it between its double quotes: "\\", "\"" and "\n" for
// a backslash, a double quote and a line feed, every valid UTF-8 character as it is, and each
// byte that is no UTF-8 as U+FFFD.
void AppendLabelValue(std::string& out, std::string_view value);

// Words as a label's value is written by convention, snake_case: "port not opened" and
// "impossible-time" as port_not_opened and impossible_time (letters in lower case, digits kept,
// every run of other characters one underscore).
std::string SnakeCase(std::string_view words);

// A sample's value: the shortest decimal that reads back as the same number ("12.5",
// "1709812345"), "NaN", "+Inf" or "-Inf".
std::string MetricValue(double value);

// Whether `name` may name a family ([a-zA-Z_:][a-zA-Z0-9_:]*) or a label ([a-zA-Z_][a-zA-Z0-9_]*,
// and not beginning with "__", which the format keeps for itself).
bool IsMetricName(std::string_view name);
bool IsLabelName(std::string_view name);
