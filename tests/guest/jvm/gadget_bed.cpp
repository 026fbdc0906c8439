// The mock bed of the JVM tests (com.quorvane.dalvex.mock.MockBed) made of real USB HID devices:
// configfs gadgets, in the test guest. Built under the mock bed's library name, so that the JVM
// tests run unchanged on real devices when this library comes first on the library path.
//
// A device number of the tests names a gadget on the next free dummy_hcd controller. Reports go
// out and come in as the tests' stand-ins give and take them: an output report of a device whose
// reports are not numbered is handed back with the report id 0 in front, which hidraw takes off
// before the USB transfer.
#include <jni.h>

#include <cstdint>
#include <map>
#include <memory>

#include "gadget.h"
#include "java_bytes.h"

namespace {

using guest::Bytes;

struct Device {
    std::unique_ptr<guest::Gadget> gadget;
    bool numbered = false;
};

constexpr int kControllers = 4;  // as many as the guest loads dummy_hcd with
std::map<int, Device> devices;   // by the tests' device number

using dalvex::testing::java::ToBytes;

// Whether a report descriptor gives its reports ids: a Report ID item among its short items.
bool Numbered(const Bytes& descriptor) {
    for (std::size_t i = 0; i < descriptor.size();) {
        const std::uint8_t prefix = descriptor[i];
        if ((prefix & 0xFC) == 0x84) return true;
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        i += 1 + size;
    }
    return false;
}

int FreeController() {
    for (int controller = 0; controller < kControllers; ++controller) {
        bool taken = false;
        for (const auto& [number, device] : devices) {
            taken = taken || device.gadget->controller() == controller;
        }
        if (!taken) return controller;
    }
    return -1;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_start(JNIEnv*, jclass) {
    return guest::GadgetsAvailable() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_plug(JNIEnv* env, jclass,
                                                                      jint number, jint vendor,
                                                                      jint product,
                                                                      jbyteArray descriptor) {
    if (descriptor == nullptr || devices.count(number) != 0) return JNI_FALSE;
    const int controller = FreeController();
    if (controller < 0) return JNI_FALSE;
    Device device;
    const Bytes bytes = ToBytes(env, descriptor);
    device.numbered = Numbered(bytes);
    device.gadget = std::make_unique<guest::Gadget>(
        controller, guest::GadgetModel{static_cast<std::uint16_t>(vendor),
                                       static_cast<std::uint16_t>(product), bytes});
    if (!device.gadget->valid()) return JNI_FALSE;
    devices[number] = std::move(device);
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_quorvane_dalvex_mock_MockBed_unplug(JNIEnv*, jclass, jint number) {
    devices.erase(number);
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_feed(JNIEnv* env, jclass,
                                                                      jint number,
                                                                      jbyteArray report) {
    auto it = devices.find(number);
    if (report == nullptr || it == devices.end()) return JNI_FALSE;
    return it->second.gadget->Feed(ToBytes(env, report)) ? JNI_TRUE : JNI_FALSE;
}

// What the host wrote since the last call, waiting up to `waitMs` for the first report; returns
// as soon as `enough` bytes are there (0: once no more come within a short pause). Null when
// nothing came.
JNIEXPORT jbyteArray JNICALL Java_com_quorvane_dalvex_mock_MockBed_take(JNIEnv* env, jclass,
                                                                        jint number, jint waitMs,
                                                                        jint enough) {
    auto it = devices.find(number);
    if (it == devices.end()) return nullptr;
    Bytes bytes;
    for (Bytes report = it->second.gadget->TakeOutput(waitMs); !report.empty();
         report = it->second.gadget->TakeOutput(100)) {
        if (!it->second.numbered) bytes.push_back(0);
        bytes.insert(bytes.end(), report.begin(), report.end());
        if (enough > 0 && bytes.size() >= static_cast<std::size_t>(enough)) break;
    }
    return dalvex::testing::java::ToJava(env, bytes);
}

}  // extern "C"
