// The Java face of the virtual hidraw devices (com.quorvane.dalvex.mock.MockBed).
#include <jni.h>

#include <cstdint>

#include "java_bytes.h"
#include "virtual_hidraw.h"

using dalvex::testing::java::ToBytes;

extern "C" {

// A failed start reaches Java as false; no exception is raised here.
JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_start(JNIEnv*, jclass) {
    return dalvex::testing::StartVirtualBed() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_plug(JNIEnv* env, jclass,
                                                                      jint number, jint vendor,
                                                                      jint product,
                                                                      jbyteArray descriptor) {
    // Null has to be caught before ToBytes, which asks the array for its length, and JNI does not
    // define that for null.
    if (descriptor == nullptr) return JNI_FALSE;
    // Only the low 16 bits of the ids are kept, so a Java caller may pass 0xFFF1 or the
    // sign-extended short -15 for the same vendor.
    return dalvex::testing::PlugHidraw(number, static_cast<std::uint16_t>(vendor),
                                       static_cast<std::uint16_t>(product),
                                       ToBytes(env, descriptor))
               ? JNI_TRUE
               : JNI_FALSE;
}

// Java gets no answer, so it cannot learn here whether the number named a plugged node.
JNIEXPORT void JNICALL Java_com_quorvane_dalvex_mock_MockBed_unplug(JNIEnv*, jclass, jint number) {
    dalvex::testing::UnplugHidraw(number);
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_feed(JNIEnv* env, jclass,
                                                                      jint number,
                                                                      jbyteArray report) {
    // Only null is refused here; an empty array goes on to FeedReport as an empty report.
    if (report == nullptr) return JNI_FALSE;
    return dalvex::testing::FeedReport(number, ToBytes(env, report)) ? JNI_TRUE : JNI_FALSE;
}

// Null when nothing came within the wait.
JNIEXPORT jbyteArray JNICALL Java_com_quorvane_dalvex_mock_MockBed_take(JNIEnv* env, jclass,
                                                                        jint number, jint waitMs,
                                                                        jint enough) {
    // Zero and negative counts both become 0; cast directly, -1 would turn into the largest
    // size_t.
    const dalvex::testing::Bytes bytes = dalvex::testing::TakeWritten(
        number, waitMs, enough > 0 ? static_cast<std::size_t>(enough) : 0);
    return dalvex::testing::java::ToJava(env, bytes);
}

}  // extern "C"
