// The metrics a program wrote, as the monitoring's own tools take them: promtool's check (the
// format and its conventions, Debian's prometheus package) and the Prometheus client library's
// parser (python3-prometheus-client, by tests/e2e/metrics_read_back.py), whose reading comes
// back as JSON.
#pragma once

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace e2e {

inline constexpr const char* kPromtool = "/usr/bin/promtool";

// `scratch`: a folder for the probe's output.
inline bool HaveMetricsTools(const std::string& scratch) {
  return access(kPromtool, X_OK) == 0 &&
         Child({"/usr/bin/python3", "-c", "import prometheus_client"}, scratch + "/probe")
                 .Wait(std::chrono::seconds(30))
                 .ExitStatus == 0;
}

// What promtool says of the file: empty when it is right and lints clean.
inline std::string PromtoolProblems(const std::string& metrics, const std::string& scratch) {
  const Finished done =
      Child({"/bin/sh", "-c", std::string(kPromtool) + " check metrics < \"$0\"", metrics},
            scratch + "/promtool")
          .Wait(std::chrono::seconds(60));
  if (done.ExitStatus == 0 && done.Out.empty() && done.Err.empty()) return {};
  return "exit " + std::to_string(done.ExitStatus) + ": " + done.Out + done.Err;
}

// The families the client library's parser read, by name: {"type", "help", "samples": [{"name",
// "labels", "value"}]}; a "FAIL" string instead when it refused the file.
inline nlohmann::json ReadBack(const std::string& metrics, const std::string& reader,
                               const std::string& scratch) {
  const Finished done = Child({"/usr/bin/python3", reader, metrics}, scratch + "/read-back")
                            .Wait(std::chrono::seconds(60));
  if (done.ExitStatus != 0) return "FAIL " + done.Err;
  return nlohmann::json::parse(done.Out);
}

// The value of the sample of `family` with exactly these labels; nothing when none.
inline std::optional<double> SampleValue(const nlohmann::json& families, const std::string& family,
                                         const nlohmann::json& labels) {
  if (!families.is_object() || !families.contains(family)) return std::nullopt;
  for (const auto& sample : families[family]["samples"]) {
    if (sample["labels"] == labels) return sample["value"].get<double>();
  }
  return std::nullopt;
}

// Seconds since 1970 of the time of the newest complete block of a report (its header's, UTC);
// nothing when it has none.
inline std::optional<double> LastCompleteSeconds(const std::string& report) {
  const std::string marker = "\r\nLogger Diagnostic Data ";
  std::optional<double> seconds;
  for (std::size_t at = report.find(marker); at != std::string::npos;) {
    const std::size_t next = report.find(marker, at + 1);
    const std::string block = report.substr(at, next == std::string::npos ? next : next - at);
    std::tm fields{};
    if (block.find("\r\nAudit Log.\r\n") != std::string::npos &&
        strptime(block.c_str() + marker.size(), "%d\\%m\\%Y %H:%M:%S", &fields) != nullptr) {
      seconds = static_cast<double>(timegm(&fields));
    }
    at = next;
  }
  return seconds;
}

// A word of the program's as a label carries it: "port not opened", "impossible-time" as
// port_not_opened, impossible_time.
inline std::string AsLabelValue(std::string words) {
  for (char& c : words) {
    if (c == ' ' || c == '-') c = '_';
  }
  return words;
}

// The findings of the newest complete block of a report, as --read --json counts them.
inline std::map<std::string, double> NewestFindings(const std::string& json) {
  std::map<std::string, double> counted;
  const nlohmann::json data = nlohmann::json::parse(json);
  for (const auto& block : data["blocks"]) {
    if (!block["complete"]) continue;
    counted.clear();
    for (const auto& finding : block["findings"]) counted[finding["code"]] = finding["count"];
  }
  return counted;
}

}  // namespace e2e
