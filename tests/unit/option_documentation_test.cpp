// The help text and the manual are written by hand; these tests hold both to the option table,
// so that an option added, renamed or dropped cannot leave either behind.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/cli_option_table.h"
#include "app/cli_options.h"
#include "capture/capture_outcomes.h"

namespace {

std::string ManualText() {
  std::ifstream file(QUORVANE_SOURCE_DIR "/man/quorvane-cli.1.in");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// roff writes every hyphen of an option as "\-".
std::string InRoff(const std::string& plain) {
  std::string escaped;
  for (const char c : plain) {
    if (c == '-')
      escaped += "\\-";
    else
      escaped += c;
  }
  return escaped;
}

std::string Unescaped(const std::string& roff) {
  return std::regex_replace(roff, std::regex(R"(\\-)"), "-");
}

// The manual's option headings: the lines that follow ".TP".
std::string ManualHeadings(const std::string& manual) {
  std::istringstream lines(manual);
  std::string line, headings;
  bool heading = false;
  while (std::getline(lines, line)) {
    if (heading) headings += line + '\n';
    heading = line == ".TP";
  }
  return headings;
}

std::set<std::string> TableLongNames() {
  std::set<std::string> names;
  for (const OptionRule& rule : OptionRules()) names.insert(rule.Long);
  return names;
}

// A word the reader takes for one of the table's options: the whole name, or a beginning of it
// that no other option shares.
bool ReadAsAnOption(const std::string& word) {
  int matches = 0;
  for (const std::string& name : TableLongNames()) {
    if (name == word) return true;
    if (name.starts_with(word)) ++matches;
  }
  return matches == 1;
}

std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  const std::regex option(R"(--([a-z][a-z-]*)(\.?))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    // "--collector.textfile.directory" is node_exporter's, not ours.
    if ((*it)[2].length() == 0) words.insert((*it)[1]);
  }
  return words;
}

TEST(OptionDocumentation, EveryOptionIsInTheHelpText) {
  const std::string usage = kCliUsage;
  for (const OptionRule& rule : OptionRules()) {
    EXPECT_NE(usage.find(std::string("--") + rule.Long), std::string::npos) << rule.Long;
    if (rule.Short != 0) {
      EXPECT_NE(usage.find(std::string("-") + rule.Short + ", --" + rule.Long), std::string::npos)
          << rule.Long;
    }
  }
}

TEST(OptionDocumentation, EveryOptionHasAnEntryInTheManual) {
  const std::string headings = ManualHeadings(ManualText());
  ASSERT_FALSE(headings.empty()) << "man/quorvane-cli.1.in not found or without entries";
  for (const OptionRule& rule : OptionRules()) {
    EXPECT_NE(headings.find("\\-\\-" + InRoff(rule.Long)), std::string::npos) << rule.Long;
    if (rule.Short != 0) {
      EXPECT_NE(headings.find(std::string("\\-") + rule.Short), std::string::npos) << rule.Long;
    }
  }
}

TEST(OptionDocumentation, TheHelpTextNamesNoOptionTheProgramWouldRefuse) {
  for (const std::string& word : OptionWords(kCliUsage)) {
    EXPECT_TRUE(ReadAsAnOption(word)) << "--" << word;
  }
}

TEST(OptionDocumentation, TheManualNamesNoOptionTheProgramWouldRefuse) {
  for (const std::string& word : OptionWords(Unescaped(ManualText()))) {
    EXPECT_TRUE(ReadAsAnOption(word)) << "--" << word;
  }
}

// Every exit status of the outcomes' table, in the help's paragraph and as an entry of the
// manual's section, and no other.
TEST(OptionDocumentation, TheExitStatusesAreThoseOfTheOutcomes) {
  const std::string usage = kCliUsage;
  const std::string paragraph = usage.substr(usage.find("Exit status:"));
  const std::string manual = ManualText();
  const std::size_t section = manual.find(".SH EXIT STATUS");
  ASSERT_NE(section, std::string::npos);
  const std::string entries =
      ManualHeadings(manual.substr(section, manual.find(".SH", section + 1) - section));
  std::set<std::string> documented;
  std::istringstream lines(entries);
  for (std::string line; std::getline(lines, line);) documented.insert(line);
  const std::set<std::string> statuses = {std::to_string(kExitComplete),
                                          std::to_string(kExitUsageError),
                                          std::to_string(kExitReportError),
                                          std::to_string(kExitPortError),
                                          std::to_string(kExitLoggerError),
                                          std::to_string(kExitOutputClosed),
                                          std::to_string(kExitStopRequest) + " + N"};
  EXPECT_EQ(documented, statuses);
  for (const std::string& status : statuses) {
    if (status.find('+') != std::string::npos) continue;
    EXPECT_NE(paragraph.find(" " + status + " "), std::string::npos) << status;
  }
}

}  // namespace
