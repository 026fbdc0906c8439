#include <cstring>

#include "hid_link.h"

namespace dalvex {

std::int32_t HidLink::ReadMessage(std::uint8_t* message, std::int32_t& messageLength) {
    if (located == 0) return 0;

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
        const host::WaitResult wait = host::Wait(readEvent, ReadWaitMs(host::HostVersion()));
        if (wait != host::WaitResult::Completed) {
            // The read may still be pending; it must be final before inReport is reused.
            host::CancelPending(readHandle, readOverlapped);
            host::ResetEvent(readEvent);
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

    std::int32_t result = 0;
    if (writeHandle != host::kNoChannel) {
        std::memset(outReport, 0, sizeof outReport);
        if (length > 0) std::memcpy(outReport + 1, payload, length);
        host::StartWrite(writeHandle, outReport, caps.outputReportByteLength, writeOverlapped);
        if (host::Wait(writeEvent, kWriteWaitMs) == host::WaitResult::Completed) {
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
