// libFuzzer target: ReadMessage over the scripted host, fed any run of reports and wait outcomes
// with mode flips between them, answers exactly what the read loop's rule gives, keeps the
// host's contract and leaves nothing open.
//
// Input: the input report length, the message capacity (two bytes), the host and the first mode,
// then records of one control byte (what the next wait meets: a report, a later report, a failed
// wait or an error completion; whether the mode flips as the report lands; how many report bytes
// follow).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "hid_link.h"
#include "sim/sim_host.h"

namespace {

using namespace dalvex;

[[noreturn]] void Fail() {
    std::abort();
}

struct Step {
    sim::Arrival::Kind kind;
    std::vector<std::uint8_t> bytes;
    std::uint32_t delayMs;
    bool flip;
};

// The read loop as written, over the same arrivals: one report per wait, the mode as it stands
// when the report lands, a wait without a report ends the message, an overflow drops it.
struct Expected {
    std::int32_t result = 0;
    std::vector<std::uint8_t> message;
};

Expected Model(std::deque<Step>& steps, std::uint16_t inputLength, std::uint32_t waitMs,
               std::uint8_t& mode, std::int32_t capacity) {
    Expected expected;
    std::vector<std::uint8_t> message(static_cast<std::size_t>(capacity) + 1);
    std::int32_t length = 0;
    bool dropped = false;
    bool complete = false;
    while (!complete) {
        if (steps.empty()) break;
        Step& next = steps.front();
        if (next.kind != sim::Arrival::Kind::Report) {
            steps.pop_front();
            break;
        }
        if (next.delayMs > waitMs) {
            next.delayMs -= waitMs;
            break;
        }
        std::uint8_t report[256] = {};
        std::copy_n(next.bytes.begin(), std::min<std::size_t>(next.bytes.size(), inputLength),
                    report);
        if (next.flip) mode ^= 1;
        steps.pop_front();
        const AppendResult step =
            AppendReport(report, mode, message.data(), dropped ? 0 : capacity, length);
        dropped = dropped || step.overflow;
        if (step.taken) expected.result = 1;
        complete = step.complete;
    }
    if (dropped) expected.result = 0;
    if (expected.result == 1) message.resize(static_cast<std::size_t>(length));
    expected.message = expected.result == 1 ? message : std::vector<std::uint8_t>{};
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint16_t inputLength = static_cast<std::uint16_t>(data[0] + 1);  // 1..256
    const std::int32_t capacity = (data[1] | (data[2] << 8)) % 1100;
    const bool windows2000 = (data[3] & 0x02) != 0;
    std::uint8_t mode = data[3] & 0x01;
    const std::uint32_t waitMs = windows2000 ? 1500 : 500;
    data += 4;
    size -= 4;

    std::deque<Step> steps;
    while (size > 0) {
        const std::uint8_t control = data[0];
        ++data;
        --size;
        Step step{sim::Arrival::Kind::Report, {}, 0, (control & 0x04) != 0};
        switch (control & 0x03) {
            case 0:
            case 1:
                break;
            case 2:  // the wait fails, or the read completes with an error
                step.kind = step.flip ? sim::Arrival::Kind::CompletesWithError
                                      : sim::Arrival::Kind::WaitFails;
                step.flip = false;
                break;
            default:  // a report that comes after one, two or three waits have run out
                step.delayMs = waitMs * ((control >> 3) % 3 + 1) + 1;
                break;
        }
        std::size_t count = (control >> 3) * 9u;
        if (count > size) count = size;
        step.bytes.assign(data, data + count);
        data += count;
        size -= count;
        steps.push_back(std::move(step));
    }

    sim::Reset();
    sim::World& world = sim::Current();
    if (windows2000) world.readWaitMs = 1500;
    sim::Interface device;
    device.path = "/sim/fuzz";
    device.vendorId = 0x1234;
    device.usagePage = 0xFF45;
    device.usage = 0x4A00;
    device.inputReportByteLength = inputLength;
    world.interfaces = {device};

    const auto link = std::make_unique<HidLink>();
    if (link->Locate(0x1234, 0xFF45, 0x4A00) != 1 ||
        link->OpenLocated() != dalvex::HidLink::Opening::Opened)
        Fail();
    link->SetPacketMode(mode);
    for (const Step& step : steps) {
        sim::Arrival arrival;
        arrival.kind = step.kind;
        arrival.bytes = step.bytes;
        arrival.delayMs = step.delayMs;
        if (step.flip) {
            HidLink* target = link.get();
            arrival.onDelivery = [target] {
                target->SetPacketMode(static_cast<std::uint8_t>(target->packetMode() ^ 1));
            };
        }
        world.arrivals.push_back(std::move(arrival));
    }

    std::deque<Step> modelSteps = steps;
    std::uint8_t modelMode = mode;
    const std::unique_ptr<std::uint8_t[]> message(
        new std::uint8_t[capacity == 0 ? 1 : static_cast<std::size_t>(capacity)]);
    // Each call consumes an arrival or lets a wait run out, so this many calls drain the script;
    // the last one meets a silent device.
    const std::size_t calls = steps.size() * 4 + 1;
    for (std::size_t call = 0; call < calls; ++call) {
        const bool drained = modelSteps.empty();
        std::int32_t length = capacity;
        const Expected expected = Model(modelSteps, inputLength, waitMs, modelMode, capacity);
        const std::int32_t result = link->ReadMessage(message.get(), length);
        if (result != expected.result) Fail();
        if (result == 1) {
            if (length != static_cast<std::int32_t>(expected.message.size())) Fail();
            if (length > 0 && std::memcmp(message.get(), expected.message.data(),
                                          static_cast<std::size_t>(length)) != 0) {
                Fail();
            }
        } else if (length != capacity) {
            Fail();  // a read that answers 0 leaves the caller's length alone
        }
        if (link->packetMode() != modelMode) Fail();
        if (drained) break;
    }
    if (!world.arrivals.empty() || !modelSteps.empty()) Fail();
    for (std::uint32_t length : world.readLengths) {
        if (length != inputLength) Fail();
    }

    link->CloseLink();
    if (!world.violations.empty()) Fail();
    if (world.channels != 0 || world.wakes != 0 || world.queryHandles != 0 || world.sets != 0 ||
        world.details != 0 || world.preparsed != 0) {
        Fail();
    }
    return 0;
}
