// Figures of the Linux host on the real kernel, in the test guest: the same hidraw node of a
// gadget driven by a bare C loop (read(2), write(2)) and through Dalvex's native methods, side by
// side in one run. The guest's CPU is emulated, which inflates every duration: only the ratios
// mean something (docs/performance.md).
//
// Usage (in the guest): dalvex_guest_figures [rounds]
#include <com_quorvane_javapos_usb_TavroHIDOper.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fake_jni.h"
#include "figures_table.h"
#include "gadget.h"
#include "virtual_hidraw.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kData = 63;
// Each side runs its rows in turns that alternate with the other side's, so that a drift in the
// machine's load reaches both alike.
constexpr int kTurns = 3;

guest::Bytes Input(std::uint8_t byte) {
    guest::Bytes report(kData, 0);
    report[0] = 1;  // raw mode: the last index, then the data
    report[1] = byte;
    return report;
}

// hidraw keeps a bounded number of reports for a reader and drops the newest beyond: a stream
// comes in chunks that fit, each sent once the chunk before it was read.
constexpr int kChunk = 16;

// One side's turn: `rounds` calls of `step`. A failed step (a read that waited out its wait) is
// counted, and its time left out. With `stream`, the device sends the reports that the steps read.
void Turn(int rounds, std::atomic<int>* stream, double& seconds, int& failures,
          const std::function<bool()>& step) {
    for (int i = 0; i < rounds; ++i) {
        if (stream != nullptr && i % kChunk == 0) *stream += std::min(kChunk, rounds - i);
        const auto start = Clock::now();
        if (step()) {
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        } else {
            ++failures;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    guest::Gadget device(
        0, {DALVEX_VENDOR_ID, 0x0042, dalvex::testing::Collection(0x4A00, 0, kData, kData)});
    if (!device.valid()) return 1;
    fakejni::Environment vm;
    JNIEnv* env = vm.env();
    const jcharArray command = vm.NewCharArray(u"x");
    std::uint8_t report[kData + 1] = {0, 1, 'x'};

    // The device's part: sends a stream of reports, and takes each output report or answers it
    // with an input report.
    std::atomic<bool> running{true}, echo{false};
    std::atomic<int> toSend{0};
    std::thread side([&] {
        while (running) {
            if (toSend > 0) {
                device.Feed(Input('r'));
                --toSend;
            } else if (!device.TakeOutput(20).empty() && echo) {
                device.Feed(Input('y'));
            }
        }
    });

    // Only one side holds the node during its turn, so that each reads only its own reports.
    int bare = -1;
    const auto openBare = [&] { bare = open(device.node().c_str(), O_RDWR | O_CLOEXEC); };
    const auto closeBare = [&] { close(bare); };
    const auto openLibrary = [&] { Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env, nullptr); };
    const auto closeLibrary = [&] {
        Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env, nullptr);
    };
    const auto bareRead = [&] { return read(bare, report, sizeof report) > 0; };
    const auto bareWrite = [&] { return write(bare, report, sizeof report) > 0; };
    const auto libraryRead = [&] {
        return Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr) != nullptr;
    };
    const auto libraryWrite = [&] {
        return Java_com_quorvane_javapos_usb_TavroHIDOper_write(env, nullptr, command) == JNI_TRUE;
    };
    struct Row {
        const char* name;
        bool stream, echo;
        std::function<bool()> bare, library;
        double bareSeconds = 0, librarySeconds = 0;
        int bareFailures = 0, libraryFailures = 0;
    } rows[] = {
        {"read", true, false, bareRead, libraryRead},
        {"write", false, false, bareWrite, libraryWrite},
        {"round trip (latency)", false, true, [&] { return bareWrite() && bareRead(); },
         [&] { return libraryWrite() && libraryRead(); }},
    };
    for (Row& row : rows) {
        echo = row.echo;
        for (int turn = 0; turn < kTurns; ++turn) {
            std::atomic<int>* stream = row.stream ? &toSend : nullptr;
            openBare();
            Turn(rounds, stream, row.bareSeconds, row.bareFailures, row.bare);
            closeBare();
            openLibrary();
            Turn(rounds, stream, row.librarySeconds, row.libraryFailures, row.library);
            closeLibrary();
        }
    }
    running = false;
    side.join();

    std::printf("%d reports a side in %d turns\n", rounds * kTurns, kTurns);
    figures::PrintHeader();
    for (const Row& row : rows) {
        figures::PrintRow(row.name, rounds * kTurns, row.bareSeconds, row.bareFailures,
                          row.librarySeconds, row.libraryFailures);
    }
    return 0;
}
