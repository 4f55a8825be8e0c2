// The sites list of a collection: a CSV file (UTF-8, a header line; fields separated by ',',
// or by ';' or a tab as spreadsheets write it in some locales, the separator found from the
// header line) with the columns "site" and "port" in any order, an optional "folder", and any
// others, which are the user's and not read. A site that calls in (a port listen://HOST:PORT or
// listen://:PORT) may also have an "id", the first line its caller sends, which tells apart the
// sites that share a listening port (each of them needs one, and no two on a port the same), and a
// "from", the addresses it may call from; for the other sites those columns are the user's. Each
// site's report is FOLDER/[folder/]NAME.txt, its folder and name made from what the file says by
// the rule of the overview's pages (letters, digits, '.', '-' and '_' kept, any other byte '_'), so
// that a name can neither leave the collection's folder nor hold a control character, and the same
// site always writes the same report.
//
// Everything in the file is outside input: a faulty line is named by its number and its text
// quoted, and no site is captured until the whole file is right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/address_range.h"
#include "ports/resolved_device.h"

// The longest id a caller's first line may give.
inline constexpr std::size_t kLongestCallerId = 64;

struct Site {
  std::size_t Line = 0;    // where the site's line starts in the file
  std::string Name;        // as written
  std::string Port;        // as written
  ResolvedDevice Choice;   // a COM number, or the device or address named
  std::string Folder;      // below the collection's folder, '/' between the names; may be empty
  std::string ReportName;  // NAME.txt
  // The devices the port stands for, as the rule of one capture a device compares them: a
  // device, or a device server's port under its name and at each of its addresses.
  std::vector<std::string> Devices;
  bool Networked = false;  // reached through a device server
  // A site that calls in: the line its caller sends first (empty: none is read), and the
  // addresses it may call from (none: any).
  std::string Id;
  std::vector<AddressRange> From;

  bool CallsIn() const { return Choice.CallsIn(); }

  // The report below the collection's folder, '/' between the names.
  std::string Report() const { return Folder.empty() ? ReportName : Folder + "/" + ReportName; }
};

struct SitesProblem {
  std::size_t Line = 0;
  std::string Text;  // the line as written
  std::string What;
};

struct SitesList {
  std::vector<Site> Sites;
  std::vector<SitesProblem> Problems;
};

// Which devices a port stands for: the system's names resolved, links followed, a device
// server's name looked up as a connection looks it up (a name not looked up stands for itself).
using DevicesOfPort = std::function<std::vector<std::string>(const ResolvedDevice& port)>;

// Every port of the file that reads right, once, before `devicesOf` is asked about any: names
// can then be looked up all at once.
using PortsToCome = std::function<void(const std::vector<ResolvedDevice>& ports)>;

// Whether a numeric address is one of this machine's (ports/own_address.h).
using IsOwnAddress = std::function<bool(const std::string& address)>;

// The sites of a sites file's text. Sites on one device are refused: two that `devicesOf`
// gives a device in common, or whose addresses are one (a numeric host in any of its forms,
// the mode aside); without `devicesOf`, ports as written. Sites that call in share a listening
// port only with ids of their own; a listening port that another site's port would also take
// (the same port at every address and at one, or a site that calls out to it: by its host as
// written, a loopback name, or an address `devicesOf` found for it that is the listening
// address or, for a port at every address, one that `ownAddress` says is this machine's) is
// refused: a collection that calls itself would capture its own commands as a logger's reply.
SitesList ReadSitesList(std::string_view text, const DevicesOfPort& devicesOf = {},
                        const PortsToCome& portsToCome = {}, const IsOwnAddress& ownAddress = {});

// The listening port a site that calls in is captured through, the same for every spelling of
// it: "* PORT" at every address, else "HOST PORT", the host canonical when numeric.
std::string ListeningPortOf(const Site& site);

// What a port written in the file stands for: "3" and "COM3" a COM number, an address or
// any other name the device itself. False with what is wrong.
bool ReadPortOfSite(const std::string& text, ResolvedDevice& port, std::string& error);

// A name made safe by the rule of the overview's pages, and no name a Windows device has (CON,
// NUL, COM1, ...: a '_' follows it), cut to a length every system takes.
std::string SafeNameOf(std::string_view name);

// The shard (of `count`, from 0) a site belongs to: its name's FNV-1a 64-bit hash modulo the
// count, the same on every machine and at every run.
std::uint64_t StableNameHash(std::string_view name);
unsigned ShardOf(std::string_view name, unsigned count);
// The sites of shard `index` of `count`, in their order.
std::vector<Site> SitesOfShard(std::vector<Site> sites, unsigned index, unsigned count);
