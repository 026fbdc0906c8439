// libFuzzer target: the hidraw host's parsers take any byte string without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/linux/report_descriptor.h"
#include "host/linux/sysfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dalvex::host::DescriptorInfo info;
    if (dalvex::host::ParseReportDescriptor(data, size, info)) {
        if (info.collectionCount == 0 || info.collectionCount > dalvex::host::kMaxCollections) {
            std::abort();
        }
    }
    // As a C string: up to the first NUL.
    const std::string path(std::string(reinterpret_cast<const char*>(data), size).c_str());
    dalvex::host::InterfaceName name;
    if (dalvex::host::ParseInterfacePath(path.c_str(), name)) {
        const bool suffixed = path.find('&') != std::string::npos;
        if (dalvex::host::FormatInterfacePath(name.node, name.collection, suffixed ? 2 : 1) !=
            path) {
            std::abort();
        }
    }
    return 0;
}
