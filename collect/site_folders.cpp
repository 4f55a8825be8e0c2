/*
 * Opens the sites' folders from the top down and keeps the handles for lookup by site index.
 * Prepare must run first: it clears earlier state and has Enter walk each site's folder names,
 * sharing handles between sites. Folders owns the handles, so pointers from Of hold until the next
 * Prepare.
 */
#include "collect/site_folders.h"

#include <algorithm>

bool SiteFolders::Prepare(const std::vector<Site>& sites, const FolderHandle& top,
                          std::vector<std::string>& refusals) {
  Top = &top;
  Folders.clear();
  Refused.clear();
  Places.assign(sites.size(), {});
  refusals.clear();
  std::string reason;
  if (!top.OnlyTheUserMayChange(reason)) {
    refusals.push_back(reason);
    return false;
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    Place& place = Places[i];
    place.Folder = sites[i].Folder.empty() ? &top : Enter(sites[i].Folder, place.Problem, refusals);
    place.ReportPath = place.Folder != nullptr ? place.Folder->PathOf(sites[i].ReportName)
                                               : top.PathOf(sites[i].Report());
  }
  return refusals.empty();
}

const FolderHandle* SiteFolders::Enter(const std::string& names, std::string& problem,
                                       std::vector<std::string>& refusals) {
  const FolderHandle* holder = Top;
  std::size_t start = 0;
  // "north/a" takes two rounds, with upTo as "north" and then "north/a", each entered from the
  // holder before it.
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find('/', start), names.size());
    const std::string upTo = names.substr(0, end);
    start = end + 1;
    // A later site below a refused folder gets the same reason, without a second entry in
    // `refusals`.
    if (const auto refused = Refused.find(upTo); refused != Refused.end()) {
      problem = refused->second;
      return nullptr;
    }
    if (const auto held = Folders.find(upTo); held != Folders.end()) {
      holder = held->second.get();
      continue;
    }
    auto child = std::make_unique<FolderHandle>();
    const std::size_t part =
        upTo.find_last_of('/') == std::string::npos ? 0 : upTo.find_last_of('/') + 1;
    // This failure is not added to `refusals`, so Prepare can still succeed.
    if (!holder->Subfolder(upTo.substr(part), *child, problem)) return nullptr;
    std::string why;
    if (!child->OnlyTheUserMayChange(why)) {
      // Nothing is made inside what someone else may change.
      Refused[upTo] = why;
      refusals.push_back(why);
      problem = why;
      return nullptr;
    }
    // Moving the unique_ptr leaves the handle where it is, so this pointer stays good.
    holder = child.get();
    Folders[upTo] = std::move(child);
  }
  return holder;
}

const FolderHandle* SiteFolders::Of(std::size_t site, std::string& reason) const {
  if (site >= Places.size()) return nullptr;
  reason = Places[site].Problem;
  return Places[site].Folder;
}

std::string SiteFolders::ReportPathOf(std::size_t site) const {
  return site < Places.size() ? Places[site].ReportPath : std::string();
}
