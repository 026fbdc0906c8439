// Whether this system can present HID interfaces at all: an empty listing means "no device is
// attached" only where it can.
#pragma once

#include <string>

namespace dalvex::devices {

// Empty where the system has HID support; otherwise what is missing and the next step to try.
std::string MissingHidSupport();

}  // namespace dalvex::devices
