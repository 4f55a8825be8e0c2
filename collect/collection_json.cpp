/*
 * Writes a collection's results as JSON, with the writer's calls in output order and each key
 * directly before its value. WriteSiteResult is shared by the indented document and the compact
 * line, so a site has the same members in both. Members without a value are written as null, not
 * left out.
 */
#include "collect/collection_json.h"

#include <algorithm>

#include "quorvane_version.h"

namespace {

// A record that is not empty must be one complete JSON value, since it is neither checked nor
// escaped here.
void WriteRecordOrNull(JsonWriter& json, const std::string& record) {
  if (record.empty()) {
    json.Null();
    return;
  }
  // The record was written compact by a writer of its own: a value as it stands.
  json.RawValue(record);
}

}  // namespace

void WriteSiteResult(JsonWriter& json, const Site& site, const SiteResult& result) {
  json.BeginObject();
  json.Key("site");
  json.Text(site.Name);
  json.Key("line");
  json.Number(site.Line);
  json.Key("port");
  json.Text(site.Port);
  json.Key("device");
  if (result.Device.empty()) {
    json.Null();
  } else {
    json.Bytes(result.Device);
  }
  json.Key("report");
  json.Name(site.Report());
  json.Key("outcome");
  json.Text(OutcomeName(result));
  json.Key("stageReached");
  json.Number(result.StageReached);
  json.Key("bytes");
  json.Number(result.Bytes);
  json.Key("seconds");
  // Rounds milliseconds to the nearest tenth of a second: 1249 gives 12 tenths, 1250 gives 13.
  json.Tenths((result.Milliseconds + 50) / 100);
  json.Key("tries");
  json.Number(result.Tries);
  json.Key("message");
  // A complete site gets null here and for the reason, even when Last still holds text.
  if (result.Outcome == SiteResult::End::Complete || result.Last.Message.empty()) {
    json.Null();
  } else {
    json.Text(result.Last.Message);
  }
  json.Key("reason");
  if (result.Outcome == SiteResult::End::Complete || result.Last.Reason.empty()) {
    json.Null();
  } else {
    json.Bytes(result.Last.Reason);
  }
  json.Key("record");
  WriteRecordOrNull(json, result.Record);
  json.EndObject();
}

std::string CollectionDocument(const CollectionFacts& facts, const std::vector<Site>& sites,
                               const std::vector<SiteResult>& results) {
  JsonWriter json(JsonLayout::Indented);
  json.BeginObject();
  json.Key("kind");
  json.Text("quorvane-collection");
  json.Key("schemaVersion");
  json.Number(1);
  json.Key("program");
  json.BeginInlineObject();
  json.Key("name");
  json.Text("quorvane-cli");
  json.Key("version");
  json.Text(kVersion);
  json.EndObject();
  json.Key("sitesFile");
  json.Name(facts.SitesFile);
  json.Key("folder");
  json.Name(facts.Folder);
  json.Key("shard");
  json.BeginInlineObject();
  json.Key("index");
  json.Number(facts.ShardIndex);
  json.Key("count");
  json.Number(facts.ShardCount);
  json.EndObject();
  json.Key("started");
  json.Text(IsoUtcTime(facts.Started));
  json.Key("ended");
  json.Text(IsoUtcTime(facts.Ended));
  const auto complete = static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(),
                    [](const SiteResult& r) { return r.Outcome == SiteResult::End::Complete; }));
  json.Key("summary");
  json.BeginInlineObject();
  json.Key("sites");
  json.Number(sites.size());
  json.Key("complete");
  json.Number(complete);
  json.Key("notComplete");
  // A site without a result counts as not complete: 5 sites with 4 results, 3 of them complete,
  // give 2, while the array below has 4 entries. The subtraction is unsigned, so there must be no
  // more complete results than sites.
  json.Number(sites.size() - complete);
  json.EndObject();
  json.Key("sites");
  json.BeginArray();
  for (std::size_t i = 0; i < sites.size() && i < results.size(); ++i) {
    WriteSiteResult(json, sites[i], results[i]);
  }
  json.EndArray();
  json.EndObject();
  json.Buffer().push_back('\n');
  // The text is moved out of the writer, so this has to be its last use.
  return std::move(json.Buffer());
}

std::string SiteResultLine(const Site& site, const SiteResult& result) {
  JsonWriter json(JsonLayout::Compact);
  WriteSiteResult(json, site, result);
  json.Buffer().push_back('\n');
  return std::move(json.Buffer());
}
