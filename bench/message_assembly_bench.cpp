// How fast reports join into messages: the per-report work of every read.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "message_assembly.h"

namespace {

using dalvex::AppendReport;

std::uint8_t report[256];

void Fill(std::uint8_t last, std::uint8_t flags, std::uint8_t count) {
    for (int p = 0; p < 256; ++p) report[p] = static_cast<std::uint8_t>(p);
    report[1] = last;
    report[2] = flags;
    report[5] = count;
}

void RawReport(benchmark::State& state) {
    Fill(static_cast<std::uint8_t>(state.range(0)), 0, 0);
    std::array<std::uint8_t, 1024> message{};
    for (auto _ : state) {
        std::int32_t length = 0;
        benchmark::DoNotOptimize(
            AppendReport(report, dalvex::kRawMode, message.data(), 1024, length));
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(RawReport)->Arg(16)->Arg(127);

// The floor of RawReport: the same bytes copied into the message, with nothing decided.
void PlainCopy(benchmark::State& state) {
    Fill(static_cast<std::uint8_t>(state.range(0)), 0, 0);
    std::array<std::uint8_t, 1024> message{};
    const auto bytes = static_cast<std::size_t>(state.range(0) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(report);
        std::memcpy(message.data(), report, bytes);
        benchmark::DoNotOptimize(message.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(PlainCopy)->Arg(16)->Arg(127);

// A full-size barcode: eight packets of 122 payload bytes joined into one 976-byte message.
void EightPacketMessage(benchmark::State& state) {
    Fill(127, 0x40, 1);
    std::array<std::uint8_t, 1024> message{};
    for (auto _ : state) {
        std::int32_t length = 0;
        for (int i = 0; i < 8; ++i) {
            benchmark::DoNotOptimize(
                AppendReport(report, dalvex::kPacketMode, message.data(), 1024, length));
        }
        benchmark::DoNotOptimize(message.data());
    }
    state.SetBytesProcessed(state.iterations() * 8 * 122);
}
BENCHMARK(EightPacketMessage);

}  // namespace

BENCHMARK_MAIN();
