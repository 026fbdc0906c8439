// The channels and events a host test opens, closed when the test is done with them.
#pragma once

#include <vector>

#include "host/host.h"

namespace dalvex::testing {

class HostHandles {
public:
    HostHandles() = default;
    HostHandles(const HostHandles&) = delete;
    HostHandles& operator=(const HostHandles&) = delete;
    ~HostHandles() { CloseAll(); }

    // The path as the host takes it, null included.
    host::Channel Open(const char* path, host::Access access) {
        const host::Channel c = host::OpenChannel(path, access);
        if (c != host::kNoChannel) channels_.push_back(c);
        return c;
    }

    host::Overlapped NewOverlapped() {
        host::Overlapped overlapped;
        overlapped.event = host::CreateCompletionEvent();
        events_.push_back(overlapped.event);
        return overlapped;
    }

    void CloseAll() {
        for (host::Channel c : channels_) host::CloseChannel(c);
        for (host::Event e : events_) host::CloseEvent(e);
        channels_.clear();
        events_.clear();
    }

private:
    std::vector<host::Channel> channels_;
    std::vector<host::Event> events_;
};

}  // namespace dalvex::testing
