// What the Linux host's discovery and channels share: the record behind a Channel.
#pragma once

#include "host/host.h"
#include "host/linux/report_descriptor.h"

namespace dalvex::host::hidraw {

// A query handle (fd -1: Windows' access-0 open touches no device node) or an open channel.
struct Device {
    int fd = -1;
    unsigned node = 0;
    CollectionInfo collection;
    bool numberedInput = false;
    bool identified = false;  // vendor and product were read from the node's uevent
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

inline Device* AsDevice(Channel channel) {
    return reinterpret_cast<Device*>(channel);
}

}  // namespace dalvex::host::hidraw
