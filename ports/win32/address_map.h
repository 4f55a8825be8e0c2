// The program's own mapping of COM numbers to device servers' addresses on Windows: a file
// address-of-com<n> in %LOCALAPPDATA%\Quorvane\ports holding the address. Only the numbers mapped
// are the program's; every other COM number is the system's port.
#pragma once

#include <optional>
#include <string>

// The folder of the mappings (made when `make`); empty when there is no local application data.
std::string AddressMapFolder(bool make);
// The file of COM `number`'s mapping in that folder.
std::string AddressMapFile(int number);
