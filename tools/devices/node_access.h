// Whether the current user may open an interface's device node, and what to do if not.
#pragma once

#include <string>
#include <vector>

namespace dalvex::devices {

// One line each; empty where the platform's open itself is the only judge (Windows).
std::vector<std::string> NodeAccess(const std::string& path, bool ours);

}  // namespace dalvex::devices
