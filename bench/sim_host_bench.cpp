// The core alone, on the scripted host: how Locate grows with the interfaces present, and what
// ReadMessage costs per report. The scripted host logs every call, so these are upper bounds of
// the core's own work; their growth is the point.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "hid_link.h"
#include "sim/sim_host.h"

namespace {

constexpr std::int32_t kVendor = 0x1234;
constexpr std::int32_t kPage = 0xFF45;
constexpr std::int32_t kScanner = 0x4A00;

dalvex::sim::Interface Device(int index, std::uint16_t usage) {
    dalvex::sim::Interface device;
    device.path = "/sim/hid" + std::to_string(index);
    device.vendorId = kVendor;
    device.usagePage = kPage;
    device.usage = usage;
    return device;
}

// The scanner is the last of `range(0)` interfaces, the others are of the vendor with another
// usage: every interface is opened and queried.
void Locate(benchmark::State& state) {
    dalvex::sim::Reset();
    const int count = static_cast<int>(state.range(0));
    auto& world = dalvex::sim::Current();
    for (int i = 0; i + 1 < count; ++i) world.interfaces.push_back(Device(i, 0x1234));
    world.interfaces.push_back(Device(count, kScanner));
    dalvex::HidLink link;
    std::size_t calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.Locate(kVendor, kPage, kScanner));
        calls = world.log.size();
        world.log.clear();
    }
    if (world.violations.size() != 0) state.SkipWithError("host contract violated");
    state.SetComplexityN(state.range(0));
    // The core's part grows linearly: the same host calls for every interface.
    state.counters["host_calls_per_interface"] =
        static_cast<double>(calls) / static_cast<double>(count);
    state.counters["per_interface"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Locate)->RangeMultiplier(10)->Range(1, 1000)->Complexity(benchmark::oN);

// One raw-mode report per ReadMessage, the reports queued ahead in batches.
void ReadMessage(benchmark::State& state) {
    dalvex::sim::Reset();
    auto& world = dalvex::sim::Current();
    world.interfaces = {Device(0, kScanner)};
    dalvex::HidLink link;
    if (link.Locate(kVendor, kPage, kScanner) != 1 ||
        link.OpenLocated() != dalvex::HidLink::Opening::Opened) {
        state.SkipWithError("no scanner");
        return;
    }
    std::vector<std::uint8_t> report(64, 0x33);
    report[0] = 0;
    report[1] = 40;
    constexpr int kBatch = 1000;
    int queued = 0;
    std::uint8_t message[1024];
    for (auto _ : state) {
        if (queued == 0) {
            state.PauseTiming();
            world.log.clear();
            world.readLengths.clear();
            for (int i = 0; i < kBatch; ++i) world.arrivals.push_back(dalvex::sim::Report(report));
            queued = kBatch;
            state.ResumeTiming();
        }
        std::int32_t length = sizeof message;
        benchmark::DoNotOptimize(link.ReadMessage(message, length));
        --queued;
    }
    link.CloseLink();
    if (world.violations.size() != 0) state.SkipWithError("host contract violated");
}
BENCHMARK(ReadMessage);

}  // namespace

BENCHMARK_MAIN();
