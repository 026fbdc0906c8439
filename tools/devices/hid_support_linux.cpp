#include <fstream>
#include <string>

#include "hid_support.h"

namespace dalvex::devices {

// The kernel's hidraw driver registers its character devices under the name "hidraw" once it is
// loaded, with or without a device; /proc/devices is the host's even inside a container.
std::string MissingHidSupport() {
    std::ifstream devices("/proc/devices");
    if (!devices) return {};  // no verdict possible: let the listing speak
    std::string line;
    while (std::getline(devices, line)) {
        if (line.size() >= 7 && line.compare(line.size() - 7, 7, " hidraw") == 0) return {};
    }
    return "This system has no hidraw support: the kernel has not registered the hidraw driver,\n"
           "so no scanner or scale can appear, attached or not.\n"
           "Next: load the HID driver (sudo modprobe hid, then plug the device in again); a "
           "kernel\n"
           "built without CONFIG_HIDRAW cannot serve the library.";
}

}  // namespace dalvex::devices
