// The kernel's protected_symlinks rule, for the opens that follow a link the user named: in a
// sticky folder that everyone may write (/tmp), a link is followed only when it is the
// follower's or the folder owner's. Anyone else's may have been planted there to lead the
// program elsewhere; and in such a folder nobody the rule trusts less can swap a link that it
// trusts, so the link looked at is the link followed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

inline bool IsPlantedLinkIn(const struct stat& folder, const struct stat& link) {
  return S_ISLNK(link.st_mode) && (folder.st_mode & S_ISVTX) != 0 &&
         (folder.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() &&
         link.st_uid != folder.st_uid;
}
