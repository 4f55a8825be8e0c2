// quorvane-cli --collect SITES --into FOLDER: the sites file read and checked whole, the sites
// of the shard captured at once (collect/collection.h), the progress on standard error, the
// table of every site on standard output, the documents, the metrics and the overview written,
// and how it went as the exit status.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli_commands.h"
#include "app/collect_progress.h"
#include "app/port_words.h"
#include "app/result_table.h"
#include "collect/collection.h"
#include "collect/collection_json.h"
#include "collect/collection_metrics.h"
#include "collect/site_folders.h"
#include "collect/sites.h"
#include "collect/switchboard.h"
#include "platform/clock.h"
#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/open_files.h"
#include "platform/stop_request.h"
#include "ports/device_identity.h"
#include "ports/own_address.h"
#include "report_data/report_reading.h"
#include "report_data/text_output.h"
#include "text/quoted_name.h"

namespace {

// A sites file of a million sites is some 50 MB; anything much larger is no sites file.
constexpr std::uintmax_t kLargestSitesFile = 256ull << 20;

// The device servers' host names are looked up as the run looks them up, all at once, for 10 s
// at most: a name service that does not answer holds up the check of the sites file no longer
// (a name not looked up is compared as written; its run says why it fails).
constexpr std::uint32_t kLookUpMs = 10'000;

bool ReadWholeSitesFile(const std::string& path, std::string& text, std::string& reason) {
  std::error_code error;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(file, error)) {
    reason = error ? error.message() : "not a file";
    return false;
  }
  if (std::filesystem::file_size(file, error) > kLargestSitesFile) {
    reason = "larger than 256 MB: no sites file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "it could not be read";
    return false;
  }
  return true;
}

// The JSON Lines of the sites as they end, into a file written whole at the end.
class SiteLines final : public CollectionListener {
 public:
  SiteLines(const std::vector<Site>& sites, FileOutput& out) : Sites(sites), Out(out) {}

  void SiteEnded(std::size_t site, const SiteResult& result) override {
    Out.Write(SiteResultLine(Sites[site], result));
    Out.Flush();
  }

 private:
  const std::vector<Site>& Sites;
  FileOutput& Out;
};

// A file of the collection's not written is a report error, which comes before a site not
// complete as a report not written does (CollectionExitStatus); a stop request's status stays.
int WithAFileNotWritten(int status) {
  return status >= kExitStopRequest ? status : static_cast<int>(kExitReportError);
}

// Says each site whose wire trace could not be written: true when there was one.
bool TracesNotWritten(const std::vector<Site>& sites, const std::vector<SiteResult>& results) {
  bool any = false;
  for (std::size_t i = 0; i < sites.size() && i < results.size(); ++i) {
    if (results[i].TraceProblem.empty()) continue;
    std::fprintf(stderr, "quorvane-cli: the wire trace of the site %s was not written: %s\n",
                 QuotedNameCut(sites[i].Name).c_str(), results[i].TraceProblem.c_str());
    any = true;
  }
  return any;
}

int CollectionStatus(const std::vector<SiteResult>& results) {
  std::vector<SiteEnd> ends;
  for (const SiteResult& result : results) ends.push_back(result.Outcome);
  return CollectionExitStatus(ends);
}

// The overview of every report in the collection's folder, by the reading of many reports, into
// the folder that was made and checked before the captures, whatever is at its name now. False
// when it is not whole.
bool WriteOverview(const CliOptions& options, const FolderHandle& pages,
                   const OverviewSites& sites) {
  ManyReportsRequest request;
  request.Paths = {options.IntoFolder};
  request.Format = ReadFormat::Nothing;
  request.Sites = &sites;
  StandardErrorMessages messages;
  // No data go to standard output, but one that failed (the table's reader went) ends the
  // reading as it ends a read of data.
  StreamOutput out(stdout);
  return ReadManyReports(request, &out, messages, &pages) == ManyReportsEnd::Whole;
}

// A folder the collection writes in, made when missing and held from here on.
bool OpenCollectionFolder(const std::string& path, FolderHandle& folder) {
  std::string reason;
  if (!FolderHandle::OpenOrMake(path, folder, reason)) {
    std::fprintf(stderr, "quorvane-cli: %s\n", FolderNotMade(path, reason).c_str());
    return false;
  }
  return true;
}

// Another user who may change a folder the collection writes in can plant a link there, or
// swap the folder for one, and have the collection (often root) write where they choose.
bool RefuseFoldersOthersMayChange(const std::vector<std::string>& refusals) {
  if (refusals.empty()) return true;
  for (const std::string& refusal : refusals) {
    std::fprintf(stderr, "quorvane-cli: %s\n", refusal.c_str());
  }
  std::fprintf(stderr,
               "quorvane-cli: a collection writes only in folders that belong to the user who "
               "runs it (or to root) and that nobody else may write: nothing was captured\n");
  return false;
}

bool HoldTheFolders(const std::vector<Site>& sites, const FolderHandle& top,
                    const FolderHandle* pages, SiteFolders& folders) {
  std::vector<std::string> refusals;
  folders.Prepare(sites, top, refusals);
  std::string reason;
  if (pages != nullptr && !pages->OnlyTheUserMayChange(reason)) refusals.push_back(reason);
  return RefuseFoldersOthersMayChange(refusals);
}

// What the collection writes besides its reports, by the words its messages use.
struct NamedOutput {
  const char* What;
  const std::string& Path;
};

// No document and no overview may take the place of what the collection reads or writes: its
// sites file, a site's report, anything in its folder, or each other. Said before anything is
// captured; kExitComplete when they are all fine.
int RefuseOutputsInThePlaceOfInputs(const CliOptions& options, const std::vector<Site>& sites) {
  const NamedOutput outputs[] = {{"collection's document", options.CollectionJson},
                                 {"collection's JSON Lines", options.CollectionJsonLines},
                                 {"collection's metrics", options.MetricsPath},
                                 {"overview", options.ViewPath},
                                 {"wire traces' folder", options.TraceFolder}};
  std::vector<std::pair<FileId, const Site*>> reports;
  for (const Site& site : sites) {
    const std::string report =
        Utf8OfPath(PathFromUtf8(options.IntoFolder) / PathFromUtf8(site.Report()));
    if (const std::optional<FileId> id = IdentityOf(report)) reports.emplace_back(*id, &site);
  }
  const std::string nothing = ": nothing was captured";
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const NamedOutput& out = outputs[i];
    if (out.Path.empty()) continue;
    const std::string named = std::string("the ") + out.What + " " + QuotedName(out.Path);
    if (SameFile(out.Path, options.SitesPath)) {
      return UsageError(named + " is the sites file" + nothing);
    }
    if (LiesWithin(out.Path, options.IntoFolder)) {
      return UsageError(named + " lies in the collection's folder " +
                        QuotedName(options.IntoFolder) + nothing);
    }
    if (const std::optional<FileId> id = IdentityOf(out.Path)) {
      for (const auto& [report, site] : reports) {
        if (report == *id) {
          return UsageError(named + " is the report of the site " + QuotedName(site->Name) +
                            nothing);
        }
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!outputs[j].Path.empty() && SameFile(outputs[j].Path, out.Path)) {
        return UsageError(std::string("the ") + outputs[j].What + " and the " + out.What +
                          " are one file, " + QuotedName(out.Path) + nothing);
      }
    }
  }
  if (!options.ViewPath.empty() && IsRegularFile(options.ViewPath)) {
    return UsageError("the overview of a collection is a folder: " + QuotedName(options.ViewPath) +
                      " is a file" + nothing);
  }
  // The traces' folder mirrors the reports' folders: neither may hold the other, nor the
  // overview's pages.
  if (!options.TraceFolder.empty()) {
    if (LiesWithin(options.IntoFolder, options.TraceFolder)) {
      return UsageError("the collection's folder " + QuotedName(options.IntoFolder) +
                        " lies in the wire traces' folder " + QuotedName(options.TraceFolder) +
                        nothing);
    }
    if (!options.ViewPath.empty() && (LiesWithin(options.TraceFolder, options.ViewPath) ||
                                      LiesWithin(options.ViewPath, options.TraceFolder))) {
      return UsageError("the wire traces' folder " + QuotedName(options.TraceFolder) +
                        " and the overview's folder " + QuotedName(options.ViewPath) +
                        " lie one in the other" + nothing);
    }
  }
  // The overview's folder is the program's own, its pages replaced at every collection.
  if (!options.MetricsPath.empty() && !options.ViewPath.empty() &&
      LiesWithin(options.MetricsPath, options.ViewPath)) {
    return UsageError("the collection's metrics " + QuotedName(options.MetricsPath) +
                      " lie in the overview's folder " + QuotedName(options.ViewPath) + nothing);
  }
  return kExitComplete;
}

// The document, the JSON Lines and the metrics begin as files of their own: a collection of an
// hour must not end in a file that cannot be written. Their folder is one that only the user
// may change, as the collection's own folders are: the collection (often root) writes there.
bool BeginOutput(const std::string& path, const char* what, std::unique_ptr<FileOutput>& out) {
  if (path.empty()) return true;
  out = std::make_unique<FileOutput>();
  std::string reason;
  if (!out->OpenReplacingOnlyAFile(path, FileOutput::OutputFolder::OnlyTheUsers, reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot write the %s %s: %s\n", what,
                 QuotedName(path).c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool EndOutput(std::unique_ptr<FileOutput>& out, const char* what) {
  if (!out) return true;
  std::string reason;
  if (out->Commit(reason)) return true;
  std::fprintf(stderr, "quorvane-cli: cannot write the %s: %s\n", what, reason.c_str());
  return false;
}

// The metrics of the collection: the state of each site's report, read from its end, and how
// it went in this run. False when the file is not whole and right.
bool WriteMetrics(std::unique_ptr<FileOutput>& out, const CliOptions& options,
                  const CollectionFacts& facts, const std::vector<Site>& sites,
                  const SiteFolders& folders, const std::vector<SiteResult>& results) {
  if (!out) return true;
  std::vector<std::string> problems;
  const std::vector<ReportState> states = StatesOfSiteReports(sites, folders, problems);
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "quorvane-cli: the collection's metrics: %s\n", problem.c_str());
  }
  out->Write(CollectionMetrics(facts, sites, results, states, MetricsLabelsOf(options)));
  return EndOutput(out, "collection's metrics") && problems.empty();
}

void WarnOfTooFewOpenFiles(const std::vector<Site>& sites, std::size_t jobs, std::size_t needed,
                           const std::string& limit) {
  const auto callers = static_cast<std::size_t>(
      std::count_if(sites.begin(), sites.end(), [](const Site& s) { return s.CallsIn(); }));
  const std::size_t atOnce = SitesAtOnce(sites, jobs);
  const std::string calling =
      callers == 0 ? std::string() : " (" + std::to_string(callers) + " of them calling in)";
  // Fewer --jobs help only the sites that call out: every site that calls in waits at once.
  const bool fewerJobsHelp = atOnce > callers;
  std::fprintf(stderr,
               "quorvane-cli: warning: %zu sites at once%s need %zu open files, more than the "
               "process may hold (%s); sites past it fail with \"Too many open files\": raise "
               "the hard limit to %zu%s\n",
               atOnce, calling.c_str(), needed, limit.c_str(), needed,
               fewerJobsHelp ? " or give fewer --jobs" : "");
}

}  // namespace

int RunCollectCommand(const CliOptions& options) {
  std::string text;
  std::string reason;
  if (!ReadWholeSitesFile(options.SitesPath, text, reason)) {
    return UsageError("cannot read the sites file " + QuotedName(options.SitesPath) + ": " +
                      reason);
  }
  DeviceIdentities identities(kLookUpMs);
  SitesList list = ReadSitesList(
      text, [&identities](const ResolvedDevice& port) { return identities.Of(port); },
      [&identities](const std::vector<ResolvedDevice>& ports) { identities.LookUp(ports); },
      IsAddressOfThisMachine);
  if (!list.Problems.empty()) {
    for (const SitesProblem& problem : list.Problems) {
      std::fprintf(stderr, "quorvane-cli: %s line %zu: %s: %s\n",
                   QuotedName(options.SitesPath).c_str(), problem.Line,
                   QuotedNameCut(problem.Text).c_str(), problem.What.c_str());
    }
    // What is wrong is the file's, not the command line's: said with what to do about it.
    const std::size_t lines = list.Problems.size();
    std::fprintf(stderr,
                 "quorvane-cli: the sites file was refused, nothing was captured: mend the %s "
                 "above in %s and run again\n",
                 lines == 1 ? "line" : (std::to_string(lines) + " lines").c_str(),
                 QuotedName(options.SitesPath).c_str());
    return kExitUsageError;
  }
  // Every shard's reports are the collection's.
  if (const int status = RefuseOutputsInThePlaceOfInputs(options, list.Sites);
      status != kExitComplete) {
    return status;
  }
  // The overview names the sites of every shard: the folder holds their reports too.
  const std::vector<Site> everySite = options.ViewPath.empty() ? std::vector<Site>() : list.Sites;
  std::vector<Site> sites =
      SitesOfShard(std::move(list.Sites), options.ShardIndex, options.ShardCount);
  // The ports that routers call in to are bound before anything is captured: one that cannot
  // be had refuses the collection as the sites file would be (a port taken, one below 1024).
  std::shared_ptr<ListeningPorts> listening;
  if (const std::vector<ListenAt> ports = ListeningPortsOf(sites); !ports.empty()) {
    std::string refused;
    listening = ListenAtPorts(ports, refused);
    if (!listening) {
      std::fprintf(stderr, "quorvane-cli: %s: nothing was captured\n", refused.c_str());
      return kExitUsageError;
    }
  }
  FolderHandle folder;
  if (!OpenCollectionFolder(options.IntoFolder, folder)) return kExitReportError;
  FolderHandle pages;
  if (!options.ViewPath.empty() && !OpenCollectionFolder(options.ViewPath, pages)) {
    return kExitReportError;
  }
  SiteFolders folders;
  if (!HoldTheFolders(sites, folder, options.ViewPath.empty() ? nullptr : &pages, folders)) {
    return kExitReportError;
  }
  FolderHandle traceFolder;
  SiteFolders traceFolders;
  if (!options.TraceFolder.empty() &&
      (!OpenCollectionFolder(options.TraceFolder, traceFolder) ||
       !HoldTheFolders(sites, traceFolder, nullptr, traceFolders))) {
    return kExitReportError;
  }
  std::unique_ptr<FileOutput> document;
  std::unique_ptr<FileOutput> lines;
  std::unique_ptr<FileOutput> metrics;
  if (!BeginOutput(options.CollectionJson, "collection's document", document) ||
      !BeginOutput(options.CollectionJsonLines, "collection's JSON Lines", lines) ||
      !BeginOutput(options.MetricsPath, "collection's metrics", metrics)) {
    return kExitReportError;
  }
  CatchStopRequests();
  CollectionSettings settings;
  settings.Jobs = CapturesAtOnce(sites, options.Jobs);
  // Said before anything is captured: past the limit, sites fail one by one with "Too many open
  // files", and a port's callers are not taken.
  // A site's trace is one more file while it runs, its folders held like the reports'.
  const std::size_t traced = options.TraceFolder.empty() ? 0 : sites.size() + traceFolders.Held();
  const std::size_t needed = OpenFilesOfCollection(sites, settings.Jobs, folders.Held()) + traced;
  if (const std::string limit = RaiseOpenFileLimit(needed); !limit.empty()) {
    WarnOfTooFewOpenFiles(sites, settings.Jobs, needed, limit);
  }
  settings.Retries = options.Retries;
  settings.SiteTimeLimitMs = options.SiteTimeLimitMs;
  settings.CallWindowMs = options.CallWindowMs;
  settings.Listening = listening;
  if (!options.TraceFolder.empty()) settings.TraceFolders = &traceFolders;
  settings.Adviser = PortAdviceFor;
  settings.KeepRecords = document != nullptr || lines != nullptr;
  CollectionFacts facts;
  facts.SitesFile = options.SitesPath;
  facts.Folder = options.IntoFolder;
  facts.ShardIndex = options.ShardIndex;
  facts.ShardCount = options.ShardCount;
  facts.Started = UtcNow();
  std::vector<SiteResult> results;
  {
    CollectProgress progress(sites, settings.Jobs, options.Quiet, settings.CallWindowMs);
    std::optional<SiteLines> siteLines;
    std::vector<CollectionListener*> told = {&progress};
    if (lines) told.push_back(&siteLines.emplace(sites, *lines));
    CollectionListeners listeners(std::move(told));
    results = CollectSites(sites, folders, settings, listeners);
    progress.Finish();
  }
  facts.Ended = UtcNow();
  int status = CollectionStatus(results);
  if (!options.Quiet) {
    for (const std::string& line : ResultTable(sites, results)) std::printf("%s\n", line.c_str());
    const auto complete = std::count_if(results.begin(), results.end(), [](const SiteResult& r) {
      return r.Outcome == SiteResult::End::Complete;
    });
    std::printf("%zu site%s: %zu complete, %zu not.\n", sites.size(), sites.size() == 1 ? "" : "s",
                static_cast<std::size_t>(complete),
                sites.size() - static_cast<std::size_t>(complete));
    std::fflush(stdout);
  }
  if (TracesNotWritten(sites, results)) status = WithAFileNotWritten(status);
  if (document) document->Write(CollectionDocument(facts, sites, results));
  if (!EndOutput(document, "collection's document") ||
      !EndOutput(lines, "collection's JSON Lines")) {
    status = WithAFileNotWritten(status);
  }
  // A stopped collection's metrics say so: its sites "stopped", their reports as they are.
  if (!WriteMetrics(metrics, options, facts, sites, folders, results))
    status = WithAFileNotWritten(status);
  if (!options.ViewPath.empty() && !StopRequested() &&
      !WriteOverview(options, pages, SitesOfTheOverview(everySite, sites, results)) &&
      status == kExitComplete) {
    status = kExitReportError;
  }
  return status;
}
