// Joining input reports into one message: a pure rule, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dalvex {

inline constexpr std::uint8_t kRawMode = 0;
inline constexpr std::uint8_t kPacketMode = 1;

// Input report header positions and the packet flag.
inline constexpr std::size_t kLastIndexByte = 1;
inline constexpr std::size_t kFlagsByte = 2;
inline constexpr std::size_t kContinuationByte = 5;
inline constexpr std::size_t kPayloadStart = 6;
inline constexpr std::uint8_t kPacketFlag = 0x40;

// Four bytes: returned in a register as one word, not packed through the stack byte by byte.
struct alignas(4) AppendResult {
    bool taken = false;     // the report belongs to the message (it may add no bytes)
    bool complete = false;  // no further report is to be read for this message
    bool overflow = false;  // its bytes would pass `capacity`: nothing was stored
};

// Takes one input report (the whole 256-byte buffer) into `message`, whose first
// `messageLength` bytes are already filled, in raw mode (0) or packet mode (any other value).
// Never stores at or beyond `capacity`: a report whose bytes do not all fit stores none of them,
// leaves `messageLength` as it was and answers overflow, still telling taken and complete.
AppendResult AppendReport(const std::uint8_t (&report)[256], std::uint8_t mode,
                          std::uint8_t* message, std::int32_t capacity,
                          std::int32_t& messageLength);

}  // namespace dalvex
