#include <cstring>

#include "admission.h"
#include "hid_link.h"

namespace dalvex {

void HidLink::PaceAfterFailure(host::Wake wake) {
    // A gone device fails every operation at once: the caller's loop would spin. Waiting on the
    // wake alone keeps the usual pace, and Close still ends the wait at once, also when it set the
    // wake before this wait began. A closed link has no wake: its reads and writes still fail at
    // once.
    if (wake == nullptr || closing_.load()) return;
    host::WaitForWake(wake, host::ReadWaitMs());
}

std::int32_t HidLink::ReadMessage(std::uint8_t* message, std::int32_t& messageLength) {
    if (!located_) return 0;
    const Admission admission(reading_);
    if (!admission.admitted() || closing_.load()) return 0;

    const std::int32_t capacity = messageLength;
    const std::uint32_t wait = host::ReadWaitMs();
    std::int32_t length = 0;
    std::int32_t result = 0;
    // A message too long for the caller is still read to its last packet, so that its tail
    // cannot pass for the start of the next message, and then dropped.
    bool dropped = false;
    bool complete = false;
    // Without a wake nothing may start: Close could not end it.
    bool failed = readHandle_ == host::kNoChannel || readWake_ == nullptr;
    while (!complete && !failed) {
        std::memset(inReport_, 0, sizeof inReport_);
        const host::Outcome outcome =
            host::ReadReport(readHandle_, inReport_, caps_.inputReportByteLength, wait, readWake_);
        // A report that completed as Close came is dropped with the message.
        if (closing_.load()) return 0;
        if (outcome != host::Outcome::Completed) {
            failed = outcome != host::Outcome::TimedOut;
            break;
        }
        const AppendResult step =
            AppendReport(inReport_, packetMode_.load(std::memory_order_relaxed), message,
                         dropped ? 0 : capacity, length);
        dropped = dropped || step.overflow;
        if (step.taken) result = 1;
        complete = step.complete;
    }
    // The part of a message that came before the failure is still given.
    if (failed && (result == 0 || dropped)) PaceAfterFailure(readWake_);
    if (dropped) return 0;
    if (result == 1) messageLength = length;
    return result;
}

std::int32_t HidLink::WriteReport(const std::uint8_t* payload, std::uint32_t length) {
    if (!located_ || length > kMaxPayload) return 0;
    const Admission admission(writing_);
    if (!admission.admitted() || closing_.load()) return 0;
    if (writeHandle_ == host::kNoChannel || writeWake_ == nullptr) {
        PaceAfterFailure(writeWake_);
        return 0;
    }

    std::memset(outReport_, 0, sizeof outReport_);
    if (length > 0) std::memcpy(outReport_ + 1, payload, length);
    const host::Outcome outcome = host::WriteReport(
        writeHandle_, outReport_, caps_.outputReportByteLength, kWriteWaitMs, writeWake_);
    // As in ReadMessage: a write done as Close came counts for nothing.
    if (closing_.load()) return 0;
    if (outcome == host::Outcome::Completed) return 1;
    if (outcome == host::Outcome::Failed) PaceAfterFailure(writeWake_);
    return 0;
}

}  // namespace dalvex
