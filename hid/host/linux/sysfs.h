// Where the hidraw host finds its interfaces: the hidraw nodes listed in sysfs, the identity and
// report descriptor of each node's HID device, and the device paths it hands to the core.
//
// Device paths: "/dev/hidrawN" names a device with one top-level collection; a device with
// several presents one interface per collection, "/dev/hidrawN&colK" with K = 01, 02, ... in
// the order of the descriptor, as Windows names the collections of one device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/linux/report_descriptor.h"

namespace dalvex::host {

struct InterfaceName {
    unsigned node = 0;           // N of /dev/hidrawN
    std::size_t collection = 0;  // 0-based index of the top-level collection
};

// Accepts exactly the paths FormatInterfacePath makes; false for anything else.
bool ParseInterfacePath(const char* path, InterfaceName& name);
std::string FormatInterfacePath(unsigned node, std::size_t collection, std::size_t count);

// The hidraw nodes present now, in increasing order of N.
std::vector<unsigned> ListHidrawNodes();

// Vendor and product from the HID_ID line of the HID device's uevent.
bool ReadHidIdentity(unsigned node, std::uint16_t& vendor, std::uint16_t& product);

// Reads and parses the HID device's report descriptor.
bool ReadDescriptor(unsigned node, DescriptorInfo& info);

}  // namespace dalvex::host
