// A collection as data (quorvane-cli --collect --json FILE, --jsonl FILE): each site with its
// line of the sites file, its port, report, outcome, stage reached, bytes, time and tries, and
// the capture record of its last try. Described by docs/quorvane-collection.schema.json.
#pragma once

#include <string>
#include <vector>

#include "capture/calendar.h"
#include "collect/collection.h"
#include "collect/sites.h"
#include "text/json_writer.h"

struct CollectionFacts {
  std::string SitesFile;
  std::string Folder;
  unsigned ShardIndex = 0;
  unsigned ShardCount = 1;
  UtcDateTime Started{};
  UtcDateTime Ended{};
};

// One site's result as an object.
void WriteSiteResult(JsonWriter& json, const Site& site, const SiteResult& result);
// The whole collection as a document.
std::string CollectionDocument(const CollectionFacts& facts, const std::vector<Site>& sites,
                               const std::vector<SiteResult>& results);
// One site's line of JSON Lines (its object, compact, and a line end).
std::string SiteResultLine(const Site& site, const SiteResult& result);
