#include "collect/sites.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/resolved_device.h"
#include "report_data/overview/overview.h"
#include "text/csv_reader.h"
#include "text/quoted_name.h"
#include "text/utf8.h"

namespace {

// Long enough for any site's name people give, short enough for every file system.
constexpr std::size_t kLongestName = 120;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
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

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The names Windows gives its devices, in any folder and with any extension.
bool IsWindowsDeviceName(std::string_view stem) {
  const std::string lower = Lower(stem.substr(0, stem.find('.')));
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.rfind("com", 0) == 0 || lower.rfind("lpt", 0) == 0) &&
         std::isdigit(static_cast<unsigned char>(lower[3])) != 0;
}

// The folder column's names below the collection's folder; false with what is wrong when it
// would lead out of it.
bool FolderOfSite(const std::string& text, std::string& folder, std::string& error) {
  folder.clear();
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
    error = "the folder " + QuotedNameCut(text) + " is not below the collection's folder";
    return false;
  }
  if (text.size() >= 2 && text[1] == ':') {
    error = "the folder " + QuotedNameCut(text) +
            " names a drive: it is not below the collection's folder";
    return false;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      error = "the folder " + QuotedNameCut(text) + " climbs out of the collection's folder";
      return false;
    }
    if (!folder.empty()) folder.push_back('/');
    folder.append(SafeNameOf(part));
  }
  return true;
}

// The header's line: the first with anything on it.
std::string_view HeaderLineOf(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  return text.substr(0, text.find_first_of("\r\n"));
}

// The separator the header line is written with, as spreadsheets write CSV: ',' or, in the
// locales where ',' is the decimal point, ';', or a tab. The one whose fields name both
// "site" and "port"; else the one that splits the header most (a missing column is then
// named as such); ',' when nothing tells.
char SeparatorOf(std::string_view text) {
  const std::string_view header = HeaderLineOf(text);
  char most = ',';
  std::size_t mostFields = 0;
  for (const char separator : {',', ';', '\t'}) {
    const std::vector<CsvRecord> records = ReadCsvRecords(header, separator);
    if (records.empty()) continue;
    bool site = false;
    bool port = false;
    for (const std::string& field : records.front().Fields) {
      const std::string name = Lower(Trimmed(field));
      site = site || name == "site";
      port = port || name == "port";
    }
    if (site && port) return separator;
    if (records.front().Fields.size() > mostFields) {
      most = separator;
      mostFields = records.front().Fields.size();
    }
  }
  return most;
}

// What the first line must be, for a message.
constexpr const char* kHeaderRule =
    "the first line names the columns: site,port and, if wanted, folder, separated by ',', ';' "
    "or a tab";

struct Columns {
  std::optional<std::size_t> Site, Port, Folder, Id, From;
  std::size_t Count = 0;
  char Separator = ',';
};

std::string SeparatorInWords(char separator) {
  if (separator == '\t') return "a tab";
  if (separator == ',') return "a comma";
  return std::string("a '") + separator + "'";
}

bool ReadHeader(const CsvRecord& header, Columns& columns, std::string& error) {
  columns.Count = header.Fields.size();
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < header.Fields.size(); ++i) {
    const std::string name = Lower(Trimmed(header.Fields[i]));
    if (name.empty()) continue;
    if (!seen.emplace(name, i).second) {
      error = "the column " + QuotedNameCut(name) + " is named twice";
      return false;
    }
  }
  const auto find = [&](const char* name) -> std::optional<std::size_t> {
    const auto found = seen.find(name);
    if (found == seen.end()) return std::nullopt;
    return found->second;
  };
  columns.Site = find("site");
  columns.Port = find("port");
  columns.Folder = find("folder");
  columns.Id = find("id");
  columns.From = find("from");
  if (!columns.Site || !columns.Port) {
    error = std::string("the header has no column ") + (!columns.Site ? "\"site\"" : "\"port\"") +
            " (" + kHeaderRule + ")";
    return false;
  }
  return true;
}

bool ReadCaller(const CsvRecord& record, const Columns& columns, Site& site, std::string& error);

// One site from its record; false with what is wrong.
bool ReadSite(const CsvRecord& record, const Columns& columns, Site& site, std::string& error) {
  if (!record.Problem.empty()) {
    error = record.Problem;
    return false;
  }
  if (record.Fields.size() != columns.Count) {
    const std::size_t fields = record.Fields.size();
    error = std::to_string(fields) + (fields == 1 ? " field" : " fields") +
            " where the header has " + std::to_string(columns.Count) + " (" +
            SeparatorInWords(columns.Separator) + " in a name needs the name in quotes)";
    return false;
  }
  site.Line = record.Line;
  site.Name = Trimmed(record.Fields[*columns.Site]);
  site.Port = Trimmed(record.Fields[*columns.Port]);
  if (site.Name.empty()) {
    error = "the site has no name";
    return false;
  }
  if (!IsUtf8(site.Name)) {
    error = "the site's name is not UTF-8";
    return false;
  }
  if (HasControlCharacter(site.Name)) {
    error = "the site's name holds a control character";
    return false;
  }
  if (site.Port.empty()) {
    error = "the site has no port";
    return false;
  }
  if (!ReadPortOfSite(site.Port, site.Choice, error)) return false;
  site.Networked = DeviceBehind(site.Choice).IsDeviceServer();
  if (columns.Folder &&
      !FolderOfSite(Trimmed(record.Fields[*columns.Folder]), site.Folder, error)) {
    return false;
  }
  site.ReportName = SafeNameOf(site.Name) + ".txt";
  return !site.CallsIn() || ReadCaller(record, columns, site, error);
}

// What tells a site that calls in from the others: its id, the addresses it may call from.
bool ReadCaller(const CsvRecord& record, const Columns& columns, Site& site, std::string& error) {
  if (columns.Id) site.Id = Trimmed(record.Fields[*columns.Id]);
  if (site.Id.size() > kLongestCallerId) {
    error = "the id is longer than " + std::to_string(kLongestCallerId) + " bytes";
    return false;
  }
  if (!IsUtf8(site.Id) || HasControlCharacter(site.Id)) {
    error = "the id holds a control character or is not UTF-8";
    return false;
  }
  const std::string from = columns.From ? Trimmed(record.Fields[*columns.From]) : std::string();
  if (!from.empty() && !ReadAddressRanges(from, site.From, error)) {
    error = "the from column: " + error;
    return false;
  }
  return true;
}

// A device as the rule compares it: the address of a device server by the server port it
// reaches, whatever its mode and however its host is written.
std::string Compared(const std::string& device) {
  const ResolvedDevice named = ResolvedDevice::Named(device);
  if (named.What != ResolvedDevice::Kind::Rfc2217 && named.What != ResolvedDevice::Kind::RawTcp) {
    return device;
  }
  return AddressIdentity(named.Address.Host, named.Address.Port);
}

// The devices a site's port stands for, each once.
std::vector<std::string> DevicesOfSite(const Site& site, const DevicesOfPort& devicesOf) {
  // A site that calls in is no device of this machine's or a server's: its listening port is
  // compared by the rules of callers.
  if (site.CallsIn()) return {};
  std::vector<std::string> devices =
      devicesOf ? devicesOf(site.Choice) : std::vector<std::string>{};
  // The port as written is compared too: an address whatever a lookup gave, and any port when
  // nothing looks it up.
  if (!devicesOf || site.Choice.IsDeviceServer()) devices.push_back(site.Choice.Text);
  for (std::string& device : devices) device = Compared(device);
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  return devices;
}

// A report as Windows finds it: each name without the dots and spaces that end it, case
// ignored ("north." and "North" are one folder there). Elsewhere that is no other file, but a
// sites file must mean the same on every system.
std::string ReportAsWindowsFindsIt(const std::string& report) {
  std::string key;
  std::size_t start = 0;
  while (start <= report.size()) {
    const std::size_t end = std::min(report.find('/', start), report.size());
    std::string name = Lower(std::string_view(report).substr(start, end - start));
    name.erase(name.find_last_not_of(". ") + 1);
    if (start > 0) key.push_back('/');
    key += name;
    start = end + 1;
  }
  return key;
}

// Where a connection to `host` (canonical when numeric) arrives: one to the unspecified address
// reaches this machine's loopback address of its family.
std::string HostReached(const std::string& host) {
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "::1";
  return host;
}

// The address a site that calls out reaches, as a listening port of this machine would be
// written when it is one (the host canonical when numeric, "*" for a name of every address).
bool ReachesListeningPort(const Site& out, const Site& in) {
  const ResolvedDevice device = DeviceBehind(out.Choice);
  if (device.What != ResolvedDevice::Kind::Rfc2217 && device.What != ResolvedDevice::Kind::RawTcp) {
    return false;
  }
  if (device.Address.Port != in.Choice.Address.Port) return false;
  const std::string listening = ListeningPortOf(in);
  const std::string host =
      CanonicalNumericHost(device.Address.Host).value_or(Lower(device.Address.Host));
  if (listening == HostReached(host) + " " + std::to_string(device.Address.Port)) return true;
  // A port at every address is also this machine's own at its loopback addresses.
  return listening.front() == '*' && (host == "localhost" || host == "::1" || host == "0.0.0.0" ||
                                      host == "::" || host.rfind("127.", 0) == 0);
}

// The address of those the lookup found for a site that calls out (its devices, "tcp HOST
// PORT") by which it reaches the listening port of `in`; empty when none does.
std::string AddressReachingListeningPort(const Site& out, const Site& in,
                                         const IsOwnAddress& ownAddress) {
  const std::string listening = ListeningPortOf(in);
  const std::string port = " " + std::to_string(in.Choice.Address.Port);
  for (const std::string& device : out.Devices) {
    if (device.rfind("tcp ", 0) != 0 || device.size() <= port.size() + 4 ||
        device.compare(device.size() - port.size(), port.size(), port) != 0) {
      continue;
    }
    const std::string host = device.substr(4, device.size() - port.size() - 4);
    const std::optional<std::string> numeric = CanonicalNumericHost(host);
    if (!numeric) continue;
    if (listening == HostReached(*numeric) + port) return host;
    if (listening.front() == '*' && ownAddress && ownAddress(host)) return host;
  }
  return {};
}

// The sites' listening ports: each taken by one spelling, shared only by sites with ids of their
// own, and reached by no site that calls out. The sites refused go to `refused` with why.
void CheckCallers(std::vector<Site>& sites, const IsOwnAddress& ownAddress,
                  std::vector<std::pair<Site, std::string>>& refused) {
  std::map<std::string, std::vector<std::size_t>> byPort;
  std::map<unsigned, std::vector<std::size_t>> byNumber;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (!sites[i].CallsIn()) continue;
    byPort[ListeningPortOf(sites[i])].push_back(i);
    byNumber[sites[i].Choice.Address.Port].push_back(i);
  }
  std::map<std::size_t, std::string> why;
  const auto refuse = [&](std::size_t i, std::string words) { why.emplace(i, std::move(words)); };
  for (const auto& [port, members] : byPort) {
    std::map<std::string, std::size_t> ids;
    for (const std::size_t i : members) {
      const Site& site = sites[i];
      if (members.size() > 1 && site.Id.empty()) {
        refuse(i, "the port " + QuotedNameCut(site.Port) +
                      " is shared with other sites: each of them needs an id (the id column)");
      } else if (!site.Id.empty() && ids.count(site.Id) != 0) {
        refuse(i, "the id " + QuotedNameCut(site.Id) + " is that of the site on line " +
                      std::to_string(ids.at(site.Id)) + " on the same port");
      } else if (!site.Id.empty()) {
        ids.emplace(site.Id, site.Line);
      }
    }
  }
  for (const auto& [number, members] : byNumber) {
    // The port at every address and at one address of the same machine is one port twice.
    for (const std::size_t i : members) {
      for (const std::size_t j : members) {
        if (j >= i || ListeningPortOf(sites[i]) == ListeningPortOf(sites[j])) continue;
        if (ListeningPortOf(sites[i]).front() != '*' && ListeningPortOf(sites[j]).front() != '*') {
          continue;
        }
        refuse(i, "the port " + QuotedNameCut(sites[i].Port) + " clashes with " +
                      QuotedNameCut(sites[j].Port) + " of the site on line " +
                      std::to_string(sites[j].Line) + ": one listens at every address");
        break;
      }
    }
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].CallsIn()) continue;
    // A COM number mapped to a listening port would wait for no call.
    const ResolvedDevice behind = DeviceBehind(sites[i].Choice);
    if (behind.CallsIn()) {
      refuse(i, "the port " + QuotedNameCut(sites[i].Port) + " is " + QuotedNameCut(behind.Text) +
                    ": " + kListeningPortIsASite);
      continue;
    }
    for (std::size_t j = 0; j < sites.size(); ++j) {
      if (!sites[j].CallsIn()) continue;
      const std::string words = "the port " + QuotedNameCut(sites[i].Port) +
                                " is the listening port " + QuotedNameCut(sites[j].Port) +
                                " of the site on line " + std::to_string(sites[j].Line);
      if (ReachesListeningPort(sites[i], sites[j])) {
        refuse(i, words);
        break;
      }
      // A name of this machine's, or one that stands for it: the collection would call itself.
      const std::string address = AddressReachingListeningPort(sites[i], sites[j], ownAddress);
      if (!address.empty()) {
        refuse(i, words + ": its host is at " + address + ", an address of this machine");
        break;
      }
    }
  }
  std::vector<Site> kept;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const auto found = why.find(i);
    if (found == why.end()) {
      kept.push_back(std::move(sites[i]));
    } else {
      refused.emplace_back(std::move(sites[i]), found->second);
    }
  }
  sites = std::move(kept);
}

}  // namespace

std::string ListeningPortOf(const Site& site) {
  const NetworkAddress& address = site.Choice.Address;
  const std::string host =
      address.Host.empty() ? "*" : CanonicalNumericHost(address.Host).value_or(Lower(address.Host));
  const bool everyAddress = host == "*" || host == "0.0.0.0" || host == "::";
  return (everyAddress ? "*" : host) + " " + std::to_string(address.Port);
}

bool ReadPortOfSite(const std::string& text, ResolvedDevice& port, std::string& error) {
  std::string digits = text;
  if (Lower(text.substr(0, 3)) == "com" && text.size() > 3) digits = text.substr(3);
  if (digits.find_first_not_of("0123456789") == std::string::npos) {
    const std::optional<int> number = ParseComNumber(digits);
    if (!number) {
      error = "the port " + QuotedNameCut(text) + " is no COM number (0 to 255)";
      return false;
    }
    port = ResolvedDevice::OfComNumber(*number);
    return true;
  }
  const ResolvedDevice named = ResolvedDevice::Named(text);
  if (named.What == ResolvedDevice::Kind::NotAnAddress) {
    error = "the port " + QuotedNameCut(text) + " is no address: " + named.Problem;
    return false;
  }
  if (HasControlCharacter(text)) {
    error = "the port holds a control character";
    return false;
  }
  port = named;
  return true;
}

std::string SafeNameOf(std::string_view name) {
  std::string safe;
  for (const char c : name) safe.push_back(IsSafeInAName(c) ? c : '_');
  if (safe.size() > kLongestName) safe.resize(kLongestName);
  if (IsWindowsDeviceName(safe)) {
    // "CON" and "CON.txt" name the console on Windows; "CON_" and "CON_.txt" do not.
    const std::size_t dot = std::min(safe.find('.'), safe.size());
    safe = safe.substr(0, dot) + '_' + safe.substr(dot);
  }
  return safe;
}

std::uint64_t StableNameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

unsigned ShardOf(std::string_view name, unsigned count) {
  return count == 0 ? 0 : static_cast<unsigned>(StableNameHash(name) % count);
}

std::vector<Site> SitesOfShard(std::vector<Site> sites, unsigned index, unsigned count) {
  std::vector<Site> shard;
  for (Site& site : sites) {
    if (ShardOf(site.Name, count) == index) shard.push_back(std::move(site));
  }
  return shard;
}

SitesList ReadSitesList(std::string_view text, const DevicesOfPort& devicesOf,
                        const PortsToCome& portsToCome, const IsOwnAddress& ownAddress) {
  SitesList list;
  const char separator = SeparatorOf(text);
  const std::vector<CsvRecord> records = ReadCsvRecords(text, separator);
  if (records.empty()) {
    list.Problems.push_back({1, "", std::string("the file is empty: ") + kHeaderRule});
    return list;
  }
  Columns columns;
  columns.Separator = separator;
  std::string error;
  if (!records.front().Problem.empty() || !ReadHeader(records.front(), columns, error)) {
    list.Problems.push_back({records.front().Line, records.front().Text,
                             error.empty() ? records.front().Problem : error});
    return list;
  }
  // Every line read first: the ports' names can then be looked up at once.
  std::vector<std::optional<Site>> read(records.size());
  std::vector<std::string> errors(records.size());
  std::vector<ResolvedDevice> ports;
  for (std::size_t i = 1; i < records.size(); ++i) {
    Site site;
    if (ReadSite(records[i], columns, site, errors[i])) {
      ports.push_back(site.Choice);
      read[i] = std::move(site);
    }
  }
  if (portsToCome) portsToCome(ports);
  // Which line holds each name, report and device so far: a second one is refused, naming
  // the first.
  std::map<std::string, std::size_t> names, reports, devices;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    if (!read[i]) {
      list.Problems.push_back({record.Line, record.Text, errors[i]});
      continue;
    }
    Site& site = *read[i];
    site.Devices = DevicesOfSite(site, devicesOf);
    const std::string report = ReportAsWindowsFindsIt(site.Report());
    const auto named = names.find(site.Name);
    const auto reported = reports.find(report);
    const auto device = std::find_if(site.Devices.begin(), site.Devices.end(),
                                     [&](const std::string& d) { return devices.count(d) != 0; });
    if (named != names.end()) {
      error = "the site " + QuotedNameCut(site.Name) + " is on line " +
              std::to_string(named->second) + " already";
    } else if (reported != reports.end()) {
      error = "its report " + QuotedNameCut(site.Report(), kLongestShownPath) +
              " is that of the site on line " + std::to_string(reported->second) +
              " (names differ in more than case, "
              "letters, digits, '.', '-' and '_', and a folder's name in more than the dots "
              "that end it)";
    } else if (device != site.Devices.end()) {
      error = "the port " + QuotedNameCut(site.Port) + " is that of the site on line " +
              std::to_string(devices.at(*device)) + ": one capture a port at a time";
    } else {
      names.emplace(site.Name, site.Line);
      reports.emplace(report, site.Line);
      for (const std::string& d : site.Devices) devices.emplace(d, site.Line);
      list.Sites.push_back(std::move(site));
      continue;
    }
    list.Problems.push_back({record.Line, record.Text, error});
  }
  std::vector<std::pair<Site, std::string>> refused;
  CheckCallers(list.Sites, ownAddress, refused);
  if (!refused.empty()) {
    for (const auto& [site, why] : refused) {
      const std::size_t line = site.Line;
      const auto record = std::find_if(records.begin(), records.end(),
                                       [line](const CsvRecord& r) { return r.Line == line; });
      list.Problems.push_back({line, record->Text, why});
    }
    std::stable_sort(list.Problems.begin(), list.Problems.end(),
                     [](const SitesProblem& a, const SitesProblem& b) { return a.Line < b.Line; });
  }
  if (list.Sites.empty() && list.Problems.empty()) {
    list.Problems.push_back(
        {records.front().Line, records.front().Text, "no site follows the header"});
  }
  return list;
}
