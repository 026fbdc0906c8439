// What the device lister knows of each HID interface, read through the same host seam and judged
// by the same match rule as the library's discovery.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"

namespace dalvex::devices {

// How far an interface could be read; each step needs the one before.
enum class Reading : std::uint8_t { NoDetail, PathTooLong, NotOpened, NoAttributes, NoCaps, Read };

struct InterfaceFacts {
    std::string path;
    Reading reading = Reading::NoDetail;
    host::Attributes attributes;
    host::Capabilities caps;
    // Open's own query open, which shares nothing, failed: another program holds the interface.
    bool held = false;
};

struct Listing {
    bool enumerated = false;  // false when the host could not list its HID interfaces
    std::vector<InterfaceFacts> interfaces;
};

// Reads every present interface in enumeration order, opening each for a shared query; an
// interface that Open or OpenScale would take is then also opened as Open opens it, sharing
// nothing, to learn whether another program holds it.
Listing ReadInterfaces();

// What to say about access to an interface's device node, one line each; `ours` tells whether
// the interface carries the maker's vendor id (only then is a fix suggested).
using AccessNotes = std::vector<std::string> (*)(const std::string& path, bool ours);

// Prints every interface with its identity, what Open and OpenScale make of it and why, and a
// summary. Returns true when Open or OpenScale would take an interface.
bool PrintListing(const Listing& listing, AccessNotes access, std::ostream& out);

}  // namespace dalvex::devices
