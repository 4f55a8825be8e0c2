// What a capture of logger-sim must write: worked out from the simulator's own content with a
// reading of the wire rules of its own, not with the program's code.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tools/logger-sim/logger_content.h"
#include "tools/logger-sim/scenarios.h"

namespace e2e {

// The report lines that a reply's bytes give: lines end at CR, LF or NUL, empty lines vanish,
// at most 499 characters of a line are kept; each line is written with CR LF.
inline std::string ReportLinesOf(const std::string& reply) {
  std::string lines;
  std::string line;
  auto finish = [&] {
    if (!line.empty()) lines += line.substr(0, 499) + "\r\n";
    line.clear();
  };
  for (char c : reply) {
    if (c == '\r' || c == '\n' || c == '\0') {
      finish();
    } else {
      line.push_back(c);
    }
  }
  finish();
  return lines;
}

inline int YearByte(const loggersim::AuditEntry& e) {
  return e.Year == loggersim::kMarkedYear ? 0x2D : e.Year - 2000;
}

// The audit section the simulator's memory must give: entries newest first (equal time
// stamps in slot order), cleared and marked slots left out.
inline std::string ExpectedAuditSection(std::size_t extra = 0) {
  std::vector<loggersim::AuditEntry> entries = loggersim::AuditEntries(extra);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const loggersim::AuditEntry& a, const loggersim::AuditEntry& b) {
                     return a.Slot < b.Slot;
                   });
  auto key = [](const loggersim::AuditEntry& e) {
    return std::vector<int>{YearByte(e), e.Month, e.Day, e.Hour, e.Minute, e.Second};
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const loggersim::AuditEntry& a, const loggersim::AuditEntry& b) {
                     return key(a) > key(b);
                   });
  std::string section = "\r\nAudit Log.\r\n";
  for (const loggersim::AuditEntry& e : entries) {
    const int year = YearByte(e);
    if (year == 0 || year == 0x2D) continue;
    const char* direction = e.Direction == 'I' ? "In ," : e.Direction == 'O' ? "Out," : "???,";
    char line[160];
    std::snprintf(line, sizeof line,
                  "%04d-%02d-%02d %02d:%02d%s%3u,%3u,%c,%3u,%3u,%3u,%3u,%16s\r\n", year + 2000,
                  e.Month, e.Day, e.Hour, e.Minute, direction, unsigned{e.Word1}, unsigned{e.Byte3},
                  e.Char10, unsigned{e.Byte11}, unsigned{e.Byte12}, unsigned{e.Byte13},
                  unsigned{e.Word14}, e.Text.substr(0, 16).c_str());
    section += line;
  }
  return section;
}

// The reply lines of the stages up to and including `lastStage` (0-based), as written.
inline std::string ExpectedReplyLines(const loggersim::Scenario& scenario, std::size_t lastStage) {
  std::string lines;
  for (std::size_t i = 0; i <= lastStage && i < loggersim::kStageCount; ++i) {
    lines += ReportLinesOf(scenario.ReplyTo(loggersim::Stages()[i].Id));
  }
  return lines;
}

// The reply lines up to the logger's own pause inside the reply of `stage` (0-based, the stage
// that --stage names), all sent before the pause begins; the whole reply where it does not
// pause there.
inline std::string ExpectedLinesBeforePause(loggersim::Scenario scenario, std::size_t stage) {
  std::string lines = stage == 0 ? std::string() : ExpectedReplyLines(scenario, stage - 1);
  const loggersim::Stage id = loggersim::Stages()[stage].Id;
  scenario.Target = id;
  const std::string reply = scenario.ReplyTo(id);
  const std::size_t pauseAt = scenario.PauseAt(id);
  return lines + ReportLinesOf(pauseAt == std::string::npos ? reply : reply.substr(0, pauseAt));
}

// Checks the header line at the start of `block` and returns the rest; the header's UTC time
// must lie between `before` and `after`.
inline bool SplitHeader(const std::string& block, std::time_t before, std::time_t after,
                        std::string& rest, std::string& why) {
  static const std::regex header(
      "^\r\nLogger Diagnostic Data (\\d\\d)\\\\(\\d\\d)\\\\(\\d{4}) "
      "(\\d\\d):(\\d\\d):(\\d\\d)\r\n");
  std::smatch match;
  if (!std::regex_search(block, match, header)) {
    why = "no header line at the start of: " + block.substr(0, 80);
    return false;
  }
  std::tm fields{};
  fields.tm_mday = std::stoi(match[1]);
  fields.tm_mon = std::stoi(match[2]) - 1;
  fields.tm_year = std::stoi(match[3]) - 1900;
  fields.tm_hour = std::stoi(match[4]);
  fields.tm_min = std::stoi(match[5]);
  fields.tm_sec = std::stoi(match[6]);
  const std::time_t stamped = timegm(&fields);
  if (stamped < before || stamped > after) {
    why = "header time " + match.str(0) + " outside the run";
    return false;
  }
  rest = block.substr(static_cast<std::size_t>(match.length(0)));
  return true;
}

// The block of one complete capture of logger-sim as a report holds it, with a header of its
// own: capture `index` of a series, a minute apart.
inline std::string CaptureBlock(unsigned index) {
  static const std::string body =
      ExpectedReplyLines(loggersim::Scenario{}, loggersim::kStageCount - 1) +
      ExpectedAuditSection();
  char header[64];
  std::snprintf(header, sizeof header,
                "\r\nLogger Diagnostic Data %02u\\%02u\\2024 %02u:%02u:00\r\n", 1 + index % 28,
                1 + (index / 28) % 12, (index / 60) % 24, index % 60);
  return header + body;
}

}  // namespace e2e
