// A write the device does not take, on the real kernel: how long hidraw holds it, and what
// Close from another thread does meanwhile. The device (a gadget) leaves its output queue full,
// so the host's USB transfer waits until usbhid gives up on it or the device goes away.
//
// Checks the outcomes (the held write fails, Close returns and the link reopens) and prints the
// durations, which under the guest's emulated CPU say only what bounds them: the figures in the
// service developer's guide (Threads, Close and unplug) come from this program's output.
#include <com_quorvane_javapos_usb_TavroHIDOper.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "fake_jni.h"
#include "gadget.h"
#include "virtual_hidraw.h"

namespace {

using Clock = std::chrono::steady_clock;

long Ms(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool AwaitHeld() {
    for (int i = 0; i < 3000 && !guest::WriteHeldInKernel(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return guest::WriteHeldInKernel();
}

int failures = 0;
void Check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    constexpr int kData = 63;
    guest::Gadget scanner(
        0, {DALVEX_VENDOR_ID, 0x0042, dalvex::testing::Collection(0x4A00, 0, kData, kData)});
    Check(scanner.valid(), "the gadget's hidraw node arrived");
    if (!scanner.valid()) return 1;

    // The kernel alone: the device's queue filled, one more write waits for the device.
    const int fd = open(scanner.node().c_str(), O_WRONLY | O_CLOEXEC);
    std::uint8_t report[kData + 1] = {};
    for (int i = 0; i < 4; ++i) Check(write(fd, report, sizeof report) > 0, "a queued write");
    Clock::time_point start = Clock::now();
    const ssize_t held = write(fd, report, sizeof report);
    const int error = errno;
    const long heldMs = Ms(Clock::now() - start);
    close(fd);
    Check(held < 0, "a write the device never takes fails");
    std::printf("write held in the kernel: %ld ms, then %s\n", heldMs,
                held < 0 ? std::strerror(error) : "taken");

    // Through the library: write on one thread, Close on another while the write is held.
    // One environment for both threads: Close calls no JNI function, and the write makes its
    // calls before it reaches the device.
    fakejni::Environment vm;
    Check(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(vm.env(), nullptr) == JNI_TRUE,
          "Open finds the gadget");
    const jcharArray command = vm.NewCharArray(u"held");
    jboolean written = JNI_TRUE;
    Clock::time_point writeEnded;
    std::thread writer([&] {
        written = Java_com_quorvane_javapos_usb_TavroHIDOper_write(vm.env(), nullptr, command);
        writeEnded = Clock::now();
    });
    Check(AwaitHeld(), "the library's write is held in the kernel");
    start = Clock::now();
    Java_com_quorvane_javapos_usb_TavroHIDOper_Close(vm.env(), nullptr);
    const long closeMs = Ms(Clock::now() - start);
    writer.join();
    Check(written == JNI_FALSE, "the held write is reported failed");
    std::printf(
        "Close during a held write: returned after %ld ms, the write ended %ld ms after "
        "Close began\n",
        closeMs, Ms(writeEnded - start));

    // The device takes its queue; the reopened link writes again.
    while (!scanner.TakeOutput(200).empty()) {
    }
    Check(Java_com_quorvane_javapos_usb_TavroHIDOper_Open(vm.env(), nullptr) == JNI_TRUE,
          "Open after Close");
    Check(Java_com_quorvane_javapos_usb_TavroHIDOper_write(vm.env(), nullptr, command) == JNI_TRUE,
          "the next write is taken");
    Java_com_quorvane_javapos_usb_TavroHIDOper_Close(vm.env(), nullptr);
    Check(vm.misuses() == 0, "no JNI misuse");
    return failures == 0 ? 0 : 1;
}
