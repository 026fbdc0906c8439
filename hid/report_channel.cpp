#include <atomic>
#include <cstring>

#include "hid_link.h"

namespace dalvex {

namespace {

// One read or write inside the link: counted before it looks at `closing`, so that CloseLink
// either finds it and waits for it to leave, or is seen by it.
class Visit {
public:
    explicit Visit(std::atomic<std::int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~Visit() { count_.fetch_sub(1); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

private:
    std::atomic<std::int32_t>& count_;
};

}  // namespace

std::int32_t HidLink::ReadMessage(std::uint8_t* message, std::int32_t& messageLength) {
    if (located == 0) return 0;
    const Visit visit(reading);
    if (closing.load()) return 0;

    const std::int32_t capacity = messageLength;
    std::int32_t length = 0;
    std::int32_t result = 0;
    // A message too long for the caller is still read to its last packet, so that its tail
    // cannot pass for the start of the next message, and then dropped.
    bool dropped = false;
    bool complete = false;
    while (!complete && readHandle != host::kNoChannel) {
        std::memset(inReport, 0, sizeof inReport);
        host::StartRead(readHandle, inReport, caps.inputReportByteLength, readOverlapped);
        // Looked at after the start: a Close that comes later wakes the wait.
        bool closed = closing.load();
        const host::WaitResult wait =
            closed ? host::WaitResult::Failed
                   : host::Wait(readHandle, readOverlapped, ReadWaitMs(host::HostVersion()));
        // A report that completed as the wake came is dropped with the message.
        closed = closed || closing.load();
        if (closed || wait != host::WaitResult::Completed) {
            // The read may still be pending; it must be final before inReport is reused.
            host::CancelPending(readHandle, readOverlapped);
            host::ResetEvent(readEvent);
            if (closed) return 0;
            break;
        }
        host::ResetEvent(readEvent);

        const AppendResult step = AppendReport(inReport, packetMode.load(std::memory_order_relaxed),
                                               message, dropped ? 0 : capacity, length);
        dropped = dropped || step.overflow;
        if (step.taken) result = 1;
        complete = step.complete;
    }
    if (dropped) return 0;
    if (result == 1) messageLength = length;
    return result;
}

std::int32_t HidLink::WriteReport(const std::uint8_t* payload, std::uint32_t length) {
    if (located == 0 || length > kMaxPayload) return 0;
    const Visit visit(writing);
    if (closing.load()) return 0;

    std::int32_t result = 0;
    if (writeHandle != host::kNoChannel) {
        std::memset(outReport, 0, sizeof outReport);
        if (length > 0) std::memcpy(outReport + 1, payload, length);
        host::StartWrite(writeHandle, outReport, caps.outputReportByteLength, writeOverlapped);
        // As in ReadMessage: looked at after the start, and a write done as the wake came counts
        // for nothing.
        bool closed = closing.load();
        const host::WaitResult wait = closed
                                          ? host::WaitResult::Failed
                                          : host::Wait(writeHandle, writeOverlapped, kWriteWaitMs);
        closed = closed || closing.load();
        if (!closed && wait == host::WaitResult::Completed) {
            result = 1;
        } else {
            // The write may still be pending; it must be final before outReport is reused.
            host::CancelPending(writeHandle, writeOverlapped);
        }
    }
    host::ResetEvent(writeEvent);
    return result;
}

}  // namespace dalvex
