// The Linux host's channels: overlapped I/O on hidraw nodes emulated with poll and one read or
// write per report.
//
// A channel is a heap record of the open node; an event records the operation started on it,
// and Wait performs that operation within the time given. Everything is allocated when a channel
// or event is opened, nothing per report.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/host.h"
#include "host/linux/hidraw_device.h"
#include "host/linux/report_descriptor.h"
#include "host/linux/sysfs.h"

namespace dalvex::host {
namespace {

using hidraw::AsDevice;
using hidraw::Device;

enum class Operation : std::uint8_t { None, Read, Write, Broken };

struct CompletionEvent {
    int wakeFd = -1;  // an eventfd polled beside the device, so WakeWait can end a wait
    bool signalled = true;
    Operation operation = Operation::None;
    Device* device = nullptr;
    std::uint8_t* readBuffer = nullptr;
    const std::uint8_t* writeBuffer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t written = 0;  // of a write that a byte-stream node took only in part
};

CompletionEvent* AsEvent(Event event) {
    return static_cast<CompletionEvent*>(event);
}

// The device and collection a path names, or null when the path names no present interface.
Device* OpenDevice(const char* path) {
    InterfaceName name;
    DescriptorInfo info;
    if (!ParseInterfacePath(path, name) || !ReadDescriptor(name.node, info) ||
        name.collection >= info.collectionCount ||
        FormatInterfacePath(name.node, name.collection, info.collectionCount) != path) {
        return nullptr;
    }
    Device* device = new (std::nothrow) Device;
    if (device == nullptr) return nullptr;
    device->node = name.node;
    device->collection = info.collections[name.collection];
    device->numberedInput = info.numberedInput;
    return device;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Ready : std::uint8_t { Yes, TimedOut, Failed, Woken };

// Waits for the event's device to become ready, or for a wake.
Ready PollFor(const CompletionEvent& event, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entries[] = {{event.device->fd, events, 0}, {event.wakeFd, POLLIN, 0}};
        const int n = ::poll(entries, 2, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Ready::Failed;
        if (n == 0) return Ready::TimedOut;
        if (entries[1].revents != 0) return Ready::Woken;
        // Data still queued before a hang-up is delivered first.
        return (entries[0].revents & events) != 0 ? Ready::Yes : Ready::Failed;
    }
}

WaitResult Outcome(Ready ready) {
    switch (ready) {
        case Ready::TimedOut:
            return WaitResult::TimedOut;
        case Ready::Woken:
            return WaitResult::Woken;
        case Ready::Yes:
        case Ready::Failed:
            break;
    }
    return WaitResult::Failed;
}

// Reads one report. Reports of an unnumbered device get id 0 in front, so the core sees the
// Windows layout; reports of another collection of the same device are passed over.
WaitResult PerformRead(CompletionEvent& event, Clock::time_point deadline) {
    Device& device = *event.device;
    std::uint8_t* target = device.numberedInput ? event.readBuffer : event.readBuffer + 1;
    const std::size_t capacity = device.numberedInput ? event.length : event.length - 1u;
    for (;;) {
        const Ready ready = PollFor(event, POLLIN, deadline);
        if (ready != Ready::Yes) return Outcome(ready);
        std::memset(event.readBuffer, 0, event.length);
        const ssize_t n = ::read(device.fd, target, capacity);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return WaitResult::Failed;  // 0: the node hung up
        if (device.collection.inputReportIds.test(event.readBuffer[0])) {
            return WaitResult::Completed;
        }
        std::memset(event.readBuffer, 0, event.length);
    }
}

// hidraw's write() returns once the device took the report, whatever O_NONBLOCK says, and older
// kernels never report POLLOUT on it: write first, and wait only when the node answers EAGAIN.
WaitResult PerformWrite(CompletionEvent& event, Clock::time_point deadline) {
    for (;;) {
        const ssize_t n = ::write(event.device->fd, event.writeBuffer + event.written,
                                  event.length - event.written);
        if (n > 0) {
            // hidraw takes a report whole; a byte-stream node may take a part, and the rest
            // follows when it has room, so the report never reaches it torn.
            event.written += static_cast<std::uint32_t>(n);
            if (event.written == event.length) return WaitResult::Completed;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return WaitResult::Failed;
        const Ready ready = PollFor(event, POLLOUT, deadline);
        if (ready != Ready::Yes) return Outcome(ready);
    }
}

void Start(Channel channel, Operation operation, std::uint32_t length, Overlapped& overlapped) {
    CompletionEvent* event = AsEvent(overlapped.event);
    if (event == nullptr) return;
    event->signalled = false;
    event->device = channel == kNoChannel ? nullptr : AsDevice(channel);
    const bool unnumberedRead =
        operation == Operation::Read && event->device && !event->device->numberedInput;
    // The kernel strips the report id 0 the core sends, so a numbered output report would reach
    // the device malformed: such a write is refused, as Windows refuses it.
    const bool numberedWrite =
        operation == Operation::Write && event->device && event->device->collection.numberedOutput;
    const bool usable = event->device != nullptr && event->device->fd >= 0 && length != 0 &&
                        !(unnumberedRead && length < 2) && !numberedWrite;
    event->operation = usable ? operation : Operation::Broken;
    event->length = length;
    event->written = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channels

Channel OpenChannel(const char* path, Access access) try {
    std::unique_ptr<Device> device(OpenDevice(path));
    if (device == nullptr) return kNoChannel;
    const std::string node = "/dev/hidraw" + std::to_string(device->node);
    // O_NOCTTY: whatever the node turns out to be, it never becomes our controlling terminal.
    const int mode = access == Access::Read ? O_RDONLY : O_WRONLY;
    device->fd = ::open(node.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (device->fd < 0) return kNoChannel;
    return reinterpret_cast<Channel>(device.release());
} catch (...) {
    return kNoChannel;
}

void CloseChannel(Channel channel) {
    Device* device = AsDevice(channel);
    if (device->fd >= 0) ::close(device->fd);
    delete device;
}

Event CreateCompletionEvent() {
    auto* event = new (std::nothrow) CompletionEvent;
    if (event == nullptr) return nullptr;
    event->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event->wakeFd < 0) {
        delete event;
        return nullptr;
    }
    return event;
}

void CloseEvent(Event event) {
    ::close(AsEvent(event)->wakeFd);
    delete AsEvent(event);
}

void ResetEvent(Event event) {
    if (event != nullptr) AsEvent(event)->signalled = false;
}

void StartRead(Channel channel, std::uint8_t* buffer, std::uint32_t length,
               Overlapped& overlapped) {
    Start(channel, Operation::Read, length, overlapped);
    if (overlapped.event != nullptr) AsEvent(overlapped.event)->readBuffer = buffer;
}

void StartWrite(Channel channel, const std::uint8_t* buffer, std::uint32_t length,
                Overlapped& overlapped) {
    Start(channel, Operation::Write, length, overlapped);
    if (overlapped.event != nullptr) AsEvent(overlapped.event)->writeBuffer = buffer;
}

// The event holds the operation started on it; `channel` is the one it was started on.
WaitResult Wait(Channel /*channel*/, Overlapped& overlapped, std::uint32_t milliseconds) {
    CompletionEvent* event = AsEvent(overlapped.event);
    if (event == nullptr) return WaitResult::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    WaitResult result = WaitResult::Failed;
    switch (event->operation) {
        case Operation::None:
            return event->signalled ? WaitResult::Completed : WaitResult::Failed;
        case Operation::Broken:
            break;
        case Operation::Read:
            result = PerformRead(*event, deadline);
            break;
        case Operation::Write:
            result = PerformWrite(*event, deadline);
            break;
    }
    // A timed-out or woken operation stays pending until it is cancelled or waited for again.
    if (result != WaitResult::TimedOut && result != WaitResult::Woken) {
        event->operation = Operation::None;
    }
    if (result == WaitResult::Completed) event->signalled = true;
    return result;
}

WaitResult WaitForWake(Event handle, std::uint32_t milliseconds) {
    const CompletionEvent* event = AsEvent(handle);
    if (event == nullptr) return WaitResult::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd entry = {event->wakeFd, POLLIN, 0};
        const int n = ::poll(&entry, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WaitResult::Failed;
        return n == 0 ? WaitResult::TimedOut : WaitResult::Woken;
    }
}

// Nothing runs between two Waits, so forgetting the operation makes it final.
void CancelPending(Channel /*channel*/, Overlapped& overlapped) {
    if (overlapped.event != nullptr) AsEvent(overlapped.event)->operation = Operation::None;
}

// Never drained: a woken event stays spent, and every later poll on it returns at once.
void WakeWait(Event event) {
    if (event != nullptr) ::eventfd_write(AsEvent(event)->wakeFd, 1);
}

// Linux answers as a modern Windows would, so the core takes the 500 ms read wait.
Version HostVersion() {
    return Version{10, 0};
}

}  // namespace dalvex::host
