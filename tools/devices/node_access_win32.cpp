#include "node_access.h"

namespace dalvex::devices {

// Windows opens HID interfaces for any user; a failed open shows in the listing itself.
std::vector<std::string> NodeAccess(const std::string& /*path*/, bool /*ours*/) {
    return {};
}

}  // namespace dalvex::devices
