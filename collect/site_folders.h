// The folders that a collection writes its reports in: each site's folder below the
// collection's, made and entered before anything is captured (never through a link), checked
// to be the user's alone, and held open to the end. A folder that someone swaps for a link
// during the run, between two tries of a site, changes nothing of where the reports go.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collect/sites.h"
#include "platform/folder.h"

class SiteFolders {
 public:
  // The folders of `sites` below `top` (which the caller holds until the collection ended),
  // made when missing. False when `top` or a folder below it may be changed by someone other
  // than the user (FolderHandle::OnlyTheUserMayChange): `refusals` then names each, and
  // nothing below such a folder is made. A folder that cannot be made or entered is only its
  // sites' failure (Of).
  bool Prepare(const std::vector<Site>& sites, const FolderHandle& top,
               std::vector<std::string>& refusals);

  // The held folder of site `site`, or nullptr with why it could not be made in `reason`.
  const FolderHandle* Of(std::size_t site, std::string& reason) const;
  // The site's report as the messages name it.
  std::string ReportPathOf(std::size_t site) const;
  // How many folders are held open (each takes a descriptor).
  std::size_t Held() const { return Folders.size(); }

 private:
  struct Place {
    const FolderHandle* Folder = nullptr;
    std::string Problem;
    std::string ReportPath;
  };

  // The folder `names` ('/' between them) below the top, entered from the one above it.
  const FolderHandle* Enter(const std::string& names, std::string& problem,
                            std::vector<std::string>& refusals);

  const FolderHandle* Top = nullptr;
  std::map<std::string, std::unique_ptr<FolderHandle>> Folders;  // by their names below the top
  std::map<std::string, std::string> Refused;                    // the same, with the reason
  std::vector<Place> Places;
};
