// What the programs say of serial ports and COM numbers, in words for people: a port in one
// line, the table of the ports found, what COM n stood for when it failed and how to use
// another, the ports folder's problems, and what --map and --unmap did. The platform layer
// gives the facts; the words, and the names of quorvane-cli's options in them, are here.
#pragma once

#include <string>
#include <vector>

#include "ports/resolved_device.h"
#include "ports/serial_ports.h"

// One line: description, IDs, maker, serial number, location, driver, stable name.
std::string DescribePort(const SerialPortInfo& port);

// The ports as --list-ports --json gives them: an array of objects, null where the system said
// nothing; the devices' own text escaped as JSON text.
std::string PortsJson(const std::vector<SerialPortInfo>& ports);

// The ports, one a line in aligned columns (COM number, device, description), after a
// heading line when `heading` says so.
std::vector<std::string> PortTableLines(const std::vector<SerialPortInfo>& ports, bool heading);

// What the port a capture was told to open stood for (COM n, a device given by name, a device
// server), the ports found and how to use one: the detail for the "could not open" and "logger
// said nothing" messages, the adviser of the window and of quorvane-cli alike.
std::string PortAdviceFor(const ResolvedDevice& port);

std::string ProblemInWords(const PortsFolderProblem& problem);

// What --map N (`mapping`) or --unmap N did, or why it did nothing.
std::string ChangeInWords(const ComMappingChange& change, int number, bool mapping);
