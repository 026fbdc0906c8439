// Figures of the Linux host on the real kernel, in the test guest: the same hidraw node of a
// gadget driven by a bare C loop (read(2), write(2)) and through Dalvex's native methods, side by
// side in one run. The guest's CPU is emulated, which inflates every duration: only the ratios
// mean something (docs/performance.md).
//
// Usage (in the guest): dalvex_guest_figures [rounds]
#include <com_quorvane_javapos_usb_TavroHIDOper.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fake_jni.h"
#include "gadget.h"
#include "virtual_hidraw.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kData = 63;

double Microseconds(const std::function<void()>& run, int rounds) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

guest::Bytes Input(std::uint8_t byte) {
    guest::Bytes report(kData, 0);
    report[0] = 1;  // raw mode: the length, then the data
    report[1] = byte;
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
    guest::Gadget device(
        0, {DALVEX_VENDOR_ID, 0x0042, dalvex::testing::Collection(0x4A00, 0, kData, kData)});
    if (!device.valid()) return 1;
    fakejni::Environment vm;
    JNIEnv* env = vm.env();
    const int fd = open(device.node().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || Java_com_quorvane_javapos_usb_TavroHIDOper_Open(env, nullptr) != JNI_TRUE)
        return 1;
    const jcharArray command = vm.NewCharArray(u"x");
    std::uint8_t report[kData + 1] = {0, 1, 'x'};

    // The device's part: answers each output report with an input report, or takes them only.
    std::atomic<bool> running{true}, echo{false};
    std::thread side([&] {
        while (running) {
            if (!device.TakeOutput(50).empty() && echo) device.Feed(Input('y'));
        }
    });
    const auto feed = [&] {
        for (int i = 0; i < rounds; ++i) device.Feed(Input('r'));
    };

    std::printf("%-28s %12s %12s %8s\n", "per report, microseconds", "bare loop", "Dalvex",
                "ratio");
    const auto row = [](const char* name, double bare, double library) {
        std::printf("%-28s %12.1f %12.1f %8.2f\n", name, bare, library, library / bare);
    };
    // Reads: the device sends as fast as the host polls it.
    std::thread feeder(feed);
    const double bareRead = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i) (void)!read(fd, report, sizeof report);
        },
        rounds);
    feeder.join();
    // Dalvex's channel was open all along and holds the same reports: drain it first.
    while (Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr) != nullptr) {
    }
    feeder = std::thread(feed);
    const double libraryRead = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i)
                Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr);
        },
        rounds);
    feeder.join();
    row("read", bareRead, libraryRead);
    // Writes: the device takes each.
    const double bareWrite = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i) (void)!write(fd, report, sizeof report);
        },
        rounds);
    const double libraryWrite = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i)
                Java_com_quorvane_javapos_usb_TavroHIDOper_write(env, nullptr, command);
        },
        rounds);
    row("write", bareWrite, libraryWrite);
    // Round trips: a write and the device's answer read. The bare loop's fd and the library's
    // channel both receive each answer: each drains what the other leaves before its turn.
    while (Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr) != nullptr) {
    }
    close(fd);
    echo = true;
    const int bare = open(device.node().c_str(), O_RDWR | O_CLOEXEC);
    const double bareTrip = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i) {
                (void)!write(bare, report, sizeof report);
                (void)!read(bare, report, sizeof report);
            }
        },
        rounds);
    close(bare);
    while (Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr) != nullptr) {
    }
    const double libraryTrip = Microseconds(
        [&] {
            for (int i = 0; i < rounds; ++i) {
                Java_com_quorvane_javapos_usb_TavroHIDOper_write(env, nullptr, command);
                Java_com_quorvane_javapos_usb_TavroHIDOper_read(env, nullptr);
            }
        },
        rounds);
    row("round trip (latency)", bareTrip, libraryTrip);
    running = false;
    side.join();
    Java_com_quorvane_javapos_usb_TavroHIDOper_Close(env, nullptr);
    return 0;
}
