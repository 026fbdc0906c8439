// A service's reader loop after its device was unplugged, on the real kernel: each read of the
// gone device must wait out its read wait rather than return null at once, or the loop spins a
// core (tens of thousands of null reads a second were seen). Counts the null reads of one loop
// over a few seconds of wall time; a handful a second is the most a waiting read allows.
#include <com_quorvane_javapos_usb_TavroHIDOper.h>

#include <chrono>
#include <cstdio>

#include "fake_jni.h"
#include "gadget.h"
#include "virtual_hidraw.h"

int main() {
    constexpr int kData = 63;
    constexpr int kSeconds = 3;
    constexpr int kMostPerSecond = 10;
    fakejni::Environment vm;
    {
        guest::Gadget scanner(
            0, {DALVEX_VENDOR_ID, 0x0042, dalvex::testing::Collection(0x4A00, 0, kData, kData)});
        if (!scanner.valid() ||
            Java_com_quorvane_javapos_usb_TavroHIDOper_Open(vm.env(), nullptr) != JNI_TRUE) {
            std::printf("FAILED: no scanner to open\n");
            return 1;
        }
    }  // unplugged and gone
    long nullReads = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (Java_com_quorvane_javapos_usb_TavroHIDOper_read(vm.env(), nullptr) == nullptr)
            ++nullReads;
    }
    Java_com_quorvane_javapos_usb_TavroHIDOper_Close(vm.env(), nullptr);
    std::printf("%ld null reads in %d s after the unplug\n", nullReads, kSeconds);
    return nullReads <= kMostPerSecond * kSeconds && vm.misuses() == 0 ? 0 : 1;
}
