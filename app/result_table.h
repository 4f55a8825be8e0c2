// A collection's results in words for people: the table printed once every site ended, and
// the words of a site's result that the progress lines share with it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "collect/collection.h"
#include "collect/sites.h"

// The lines of the table printed once every site ended: site, outcome, stage reached, bytes,
// time and report, in the order of the sites file.
std::vector<std::string> ResultTable(const std::vector<Site>& sites,
                                     const std::vector<SiteResult>& results);

// "3/7": the stage a site reached, of the seven.
std::string StageOfSeven(std::size_t stage);

// The first line of why the last try failed, as a terminal may show it: the advice after that
// line is for the user of a single capture.
std::string FirstLineOfReason(const SiteResult& result);
