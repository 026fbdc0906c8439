// Device control from Java: find, open and close the scanner or the scale, choose the read mode.
#include <com_quorvane_javapos_usb_TavroHIDOper.h>

#include <cstdint>
#include <iterator>

#include "device_selection.h"
#include "jni_link.h"

namespace dalvex {

HidLink theLink;

}  // namespace dalvex

using dalvex::theLink;

// None of these calls back into the VM, and none can throw: the core reports by its results.
extern "C" {

// A device whose channels could not be opened still counts as opened: its reads and writes fail.
JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_Open(JNIEnv*, jobject) {
    const auto opening = theLink.Open(dalvex::kVendor, dalvex::kUsagePage, dalvex::kScannerUsages,
                                      std::size(dalvex::kScannerUsages));
    return opening != dalvex::HidLink::Opening::NotLocated ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_OpenScale(JNIEnv*, jobject) {
    const auto opening = theLink.Open(dalvex::kVendor, dalvex::kUsagePage, &dalvex::kScaleUsage, 1);
    return opening != dalvex::HidLink::Opening::NotLocated ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_IsDeviceExist(JNIEnv*,
                                                                                    jobject) {
    for (std::int32_t usage : dalvex::kScannerUsages) {
        if (dalvex::HidLink::Probe(dalvex::kVendor, dalvex::kUsagePage, usage)) return JNI_TRUE;
    }
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_Close(JNIEnv*, jobject) {
    theLink.CloseLink();
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_SetMode(JNIEnv*, jobject,
                                                                              jboolean mode) {
    const std::uint8_t stored =
        theLink.SetPacketMode(mode != JNI_FALSE ? dalvex::kPacketMode : dalvex::kRawMode);
    return stored != dalvex::kRawMode ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
