#include "hid_support.h"

namespace dalvex::devices {

// Every Windows served has the HID class driver and hid.dll: the program would not start without
// the latter.
std::string MissingHidSupport() {
    return {};
}

}  // namespace dalvex::devices
