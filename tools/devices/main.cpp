// dalvex-devices: lists every HID interface of this machine and what the library makes of it.
// Exit status 0 when Open or OpenScale would find a device, 1 when neither would.
#include <iostream>

#include "device_list.h"
#include "node_access.h"

int main() {
    const dalvex::devices::Listing listing = dalvex::devices::ReadInterfaces();
    const bool found =
        dalvex::devices::PrintListing(listing, dalvex::devices::NodeAccess, std::cout);
    std::cout.flush();
    return found ? 0 : 1;
}
