/*
 * Copies the bytes that one report's header marks as its own onto the end of the caller's message;
 * no state is kept here, so the caller carries message and length from call to call until complete
 * is set.
 */
#include "message_assembly.h"

#include <cstring>

namespace dalvex {
namespace {

// Header bytes 1 and 5 are signed: 0x80..0xFF stand for -128..-1.
std::int32_t Signed(std::uint8_t byte) {
    return byte < 0x80 ? byte : byte - 0x100;
}

}  // namespace

AppendResult AppendReport(const std::uint8_t (&report)[256], std::uint8_t mode,
                          std::uint8_t* message, std::int32_t capacity,
                          std::int32_t& messageLength) {
    const std::int32_t last = Signed(report[kLastIndexByte]);

    AppendResult result;
    std::int32_t first = 0;
    if (mode == kRawMode) {
        result.taken = true;
        result.complete = true;
    } else {
        if ((report[kFlagsByte] & kPacketFlag) == 0) return result;
        result.taken = true;
        result.complete = Signed(report[kContinuationByte]) <= 0;
        first = static_cast<std::int32_t>(kPayloadStart);
    }

    // In packet mode byte 1 = 0x0A gives last 10 and count 5, bytes 6..10; 0x05 or 0x80 adds
    // nothing, yet the report stays taken.
    if (last < first) return result;
    const std::int32_t count = last - first + 1;  // at most 128, inside the 256-byte report
    if (messageLength < 0 || std::int64_t{capacity} - messageLength < count) {
        result.overflow = true;
        return result;
    }
    std::memcpy(message + messageLength, report + first, static_cast<std::size_t>(count));
    messageLength += count;
    return result;
}

}  // namespace dalvex
