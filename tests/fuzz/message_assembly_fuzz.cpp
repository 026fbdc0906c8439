// libFuzzer target: AppendReport over any run of reports, modes and capacities never stores
// outside the caller's buffer and takes exactly the bytes the header names.
//
// Input: two bytes of capacity, then records of one control byte (the mode for this report,
// any value; the count of report bytes that follow, the rest of the report staying cleared).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "message_assembly.h"

namespace {

[[noreturn]] void Fail() {
    std::abort();
}

std::int32_t Signed(std::uint8_t byte) {
    return static_cast<std::int8_t>(byte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Up to 2 KiB, so capacities around the 1024 of read are reached often.
    const std::int32_t capacity = (data[0] | (data[1] << 8)) & 0x7FF;
    data += 2;
    size -= 2;

    // Exactly the capacity on the heap, so a store past it is an ASan report.
    const std::unique_ptr<std::uint8_t[]> message(
        new std::uint8_t[capacity == 0 ? 1 : static_cast<std::size_t>(capacity)]);
    std::int32_t length = 0;
    while (size > 0) {
        const std::uint8_t control = data[0];
        // Half the reports flip the mode by the control byte's low bit; the other half use the
        // byte whole, since any non-zero mode is packet mode.
        const std::uint8_t mode = (control & 0x80) != 0 ? control & 0x01 : control;
        std::size_t count = (control & 0x7F) + 8u;
        ++data;
        --size;
        if (count > size) count = size;
        std::uint8_t report[256] = {};
        std::memcpy(report, data, count);
        data += count;
        size -= count;

        const std::int32_t before = length;
        const dalvex::AppendResult result =
            dalvex::AppendReport(report, mode, message.get(), capacity, length);

        // The rule as written: which reports are taken, which complete, and how many bytes.
        const bool packet = mode != dalvex::kRawMode;
        const bool flagged = (report[2] & 0x40) != 0;
        const bool taken = !packet || flagged;
        const bool complete = taken && (!packet || Signed(report[5]) <= 0);
        const std::int32_t first = packet ? 6 : 0;
        const std::int32_t last = Signed(report[1]);
        const std::int32_t bytes = taken && last >= first ? last - first + 1 : 0;
        if (result.taken != taken || result.complete != complete) Fail();
        if (result.overflow != (bytes > 0 && before + bytes > capacity)) Fail();
        if (length != (result.overflow ? before : before + bytes)) Fail();
        if (length < 0 || length > capacity) Fail();
        if (!result.overflow && bytes > 0 &&
            std::memcmp(message.get() + before, report + first, static_cast<std::size_t>(bytes)) !=
                0) {
            Fail();
        }
        // A complete message starts the next one, as ReadMessage does.
        if (complete) length = 0;
    }
    return 0;
}
