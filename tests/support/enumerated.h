// What the host tests ask of a search, as discovery asks it: the paths it lists, and a query open
// of the interface a search names by its path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace dalvex::testing {

inline std::vector<std::string> EnumeratedPaths(std::int32_t vendor = host::kAnyVendor) {
    std::vector<std::string> paths;
    host::DeviceSet* set = host::BeginEnumeration(vendor);
    for (std::uint32_t i = 0; set != nullptr && host::EnumerateInterface(set, i); ++i) {
        host::InterfaceDetail* detail = host::GetInterfaceDetail(set);
        if (detail != nullptr) paths.emplace_back(host::DetailPath(detail));
        host::FreeInterfaceDetail(detail);
    }
    if (set != nullptr) host::EndEnumeration(set);
    return paths;
}

// kNoChannel when no interface of that path is listed or it cannot be opened.
inline host::Channel QueryByPath(const std::string& path, host::Share share) {
    host::DeviceSet* set = host::BeginEnumeration(host::kAnyVendor);
    host::Channel query = host::kNoChannel;
    for (std::uint32_t i = 0; set != nullptr && host::EnumerateInterface(set, i); ++i) {
        host::InterfaceDetail* detail = host::GetInterfaceDetail(set);
        if (detail != nullptr && query == host::kNoChannel && host::DetailPath(detail) == path) {
            query = host::OpenForQuery(detail, share);
        }
        host::FreeInterfaceDetail(detail);
    }
    if (set != nullptr) host::EndEnumeration(set);
    return query;
}

}  // namespace dalvex::testing
