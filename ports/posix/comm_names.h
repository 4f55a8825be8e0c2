// How COM port numbers map to devices on POSIX: the ports folder, then the /dev/ttyS convention.
#pragma once

#include <string>

enum class ComLinkState {
  None,             // no com<n> in the ports folder
  Leads,            // a link to something that exists
  Dangling,         // a link to nothing
  LeftBySimulator,  // a link that a logger-sim made and outlived
  Address,          // a link whose target is the address of a device server
  NotALink,         // a file or folder of that name
};
// What com<n> in the ports folder is; `target` gets a link's target.
ComLinkState StateOfComLink(int number, std::string* target);

// The ports-folder entry com<n> when there is one, else /dev/ttyS<n-1>.
std::string ComPortPath(int number);
