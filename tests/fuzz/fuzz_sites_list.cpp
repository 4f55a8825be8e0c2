// Fuzzes the sites file: the CSV reader and the sites read from it. Whatever the file says,
// a site's report stays below the collection's folder under a name of safe characters, no
// two sites share a report, a refused file names only lines it has, and the records of a
// file that reads as CSV read back the same once written again as CSV.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collect/sites.h"
#include "text/csv_reader.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Letters, digits, '.', '-' and '_', and no name that climbs.
bool IsSafePart(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.size() > 128) return false;
  for (const char c : part) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '_') {
      return false;
    }
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void CheckReport(const Site& site) {
  const std::string report = site.Report();
  Require(!report.empty() && report.front() != '/');
  std::size_t start = 0;
  while (start <= report.size()) {
    const std::size_t end = std::min(report.find('/', start), report.size());
    Require(IsSafePart(std::string_view(report).substr(start, end - start)));
    start = end + 1;
  }
}

std::string AsCsv(const CsvRecord& record) {
  std::string line;
  for (std::size_t i = 0; i < record.Fields.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    for (const char c : record.Fields[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\r\n";
}

void CheckCsvRoundTrip(std::string_view text) {
  const std::vector<CsvRecord> records = ReadCsvRecords(text);
  std::string again;
  for (const CsvRecord& record : records) {
    if (!record.Problem.empty()) return;
    // A record of one empty field is an empty line, which is no record.
    if (record.Fields.size() == 1 && record.Fields[0].empty()) return;
    again += AsCsv(record);
  }
  const std::vector<CsvRecord> reread = ReadCsvRecords(again);
  Require(reread.size() == records.size());
  for (std::size_t i = 0; i < records.size(); ++i) Require(reread[i].Fields == records[i].Fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckCsvRoundTrip(text);
  const SitesList list = ReadSitesList(text);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' || c == '\r' ? 1 : 0;
  for (const SitesProblem& problem : list.Problems)
    Require(problem.Line >= 1 && problem.Line <= lines);
  if (!list.Problems.empty()) return 0;
  Require(!list.Sites.empty());
  std::set<std::string> reports;
  std::set<std::string> names;
  for (const Site& site : list.Sites) {
    CheckReport(site);
    // Also where the system takes "A.txt" and "a.txt" for one file.
    Require(reports.insert(Lower(site.Report())).second);
    Require(names.insert(site.Name).second);
  }
  return 0;
}
