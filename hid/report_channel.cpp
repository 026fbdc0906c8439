#include <atomic>
#include <cstring>

#include "hid_link.h"

namespace dalvex {

namespace {

// One read or write inside the link: counted before it looks at `closing_`, so that CloseLink
// either finds it and waits for it to leave, or is seen by it. Only the first of overlapping
// visits of one side is served: the side has one buffer, one record and one event.
class Visit {
public:
    explicit Visit(std::atomic<std::int32_t>& count)
        : count_(count), alone_(count_.fetch_add(1) == 0) {}
    ~Visit() { count_.fetch_sub(1); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool alone() const { return alone_; }

private:
    std::atomic<std::int32_t>& count_;
    const bool alone_;
};

}  // namespace

void HidLink::PaceAfterFailure(host::Event event) {
    // A gone device fails every operation at once: the caller's loop would spin. Waiting on the
    // wake alone keeps the usual pace, and Close still ends the wait at once. Looked at after the
    // event was reset, so a wake that came before is not lost. A closed link has no event: its
    // reads and writes still fail at once.
    if (event == nullptr || closing_.load()) return;
    host::WaitForWake(event, ReadWaitMs(host::HostVersion()));
}

std::int32_t HidLink::ReadMessage(std::uint8_t* message, std::int32_t& messageLength) {
    if (!located_) return 0;
    const Visit visit(reading_);
    if (!visit.alone() || closing_.load()) return 0;

    const std::int32_t capacity = messageLength;
    std::int32_t length = 0;
    std::int32_t result = 0;
    // A message too long for the caller is still read to its last packet, so that its tail
    // cannot pass for the start of the next message, and then dropped.
    bool dropped = false;
    bool complete = false;
    bool failed = readHandle_ == host::kNoChannel;
    while (!complete && !failed) {
        std::memset(inReport_, 0, sizeof inReport_);
        host::StartRead(readHandle_, inReport_, caps_.inputReportByteLength, readOverlapped_);
        // Looked at after the start: a Close that comes later wakes the wait.
        bool closed = closing_.load();
        const host::WaitResult wait =
            closed ? host::WaitResult::Woken
                   : host::Wait(readHandle_, readOverlapped_, ReadWaitMs(host::HostVersion()));
        // A report that completed as the wake came is dropped with the message.
        closed = closed || closing_.load();
        if (closed || wait != host::WaitResult::Completed) {
            // The read may still be pending; it must be final before inReport_ is reused.
            host::CancelPending(readHandle_, readOverlapped_);
            host::ResetEvent(readEvent_);
            if (closed) return 0;
            failed = wait != host::WaitResult::TimedOut;
            break;
        }
        host::ResetEvent(readEvent_);

        const AppendResult step =
            AppendReport(inReport_, packetMode_.load(std::memory_order_relaxed), message,
                         dropped ? 0 : capacity, length);
        dropped = dropped || step.overflow;
        if (step.taken) result = 1;
        complete = step.complete;
    }
    // The part of a message that came before the failure is still given.
    if (failed && (result == 0 || dropped)) PaceAfterFailure(readEvent_);
    if (dropped) return 0;
    if (result == 1) messageLength = length;
    return result;
}

std::int32_t HidLink::WriteReport(const std::uint8_t* payload, std::uint32_t length) {
    if (!located_ || length > kMaxPayload) return 0;
    const Visit visit(writing_);
    if (!visit.alone() || closing_.load()) return 0;

    host::WaitResult wait = host::WaitResult::Failed;
    bool closed = false;
    if (writeHandle_ != host::kNoChannel) {
        std::memset(outReport_, 0, sizeof outReport_);
        if (length > 0) std::memcpy(outReport_ + 1, payload, length);
        host::StartWrite(writeHandle_, outReport_, caps_.outputReportByteLength, writeOverlapped_);
        // As in ReadMessage: looked at after the start, and a write done as the wake came counts
        // for nothing.
        closed = closing_.load();
        wait = closed ? host::WaitResult::Woken
                      : host::Wait(writeHandle_, writeOverlapped_, kWriteWaitMs);
        closed = closed || closing_.load();
        if (!closed && wait == host::WaitResult::Completed) {
            host::ResetEvent(writeEvent_);
            return 1;
        }
        // The write may still be pending; it must be final before outReport_ is reused.
        host::CancelPending(writeHandle_, writeOverlapped_);
    }
    host::ResetEvent(writeEvent_);
    if (!closed && wait == host::WaitResult::Failed) PaceAfterFailure(writeEvent_);
    return 0;
}

}  // namespace dalvex
