// The Java face of the virtual hidraw devices (com.quorvane.dalvex.mock.MockBed).
#include <jni.h>

#include <cstdint>

#include "virtual_hidraw.h"

namespace {

dalvex::testing::Bytes ToBytes(JNIEnv* env, jbyteArray array) {
    dalvex::testing::Bytes bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_start(JNIEnv*, jclass) {
    return dalvex::testing::StartVirtualBed() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_plug(JNIEnv* env, jclass,
                                                                      jint number, jint vendor,
                                                                      jint product,
                                                                      jbyteArray descriptor) {
    if (descriptor == nullptr) return JNI_FALSE;
    return dalvex::testing::PlugHidraw(number, static_cast<std::uint16_t>(vendor),
                                       static_cast<std::uint16_t>(product),
                                       ToBytes(env, descriptor))
               ? JNI_TRUE
               : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_quorvane_dalvex_mock_MockBed_unplug(JNIEnv*, jclass, jint number) {
    dalvex::testing::UnplugHidraw(number);
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_feed(JNIEnv* env, jclass,
                                                                      jint number,
                                                                      jbyteArray report) {
    if (report == nullptr) return JNI_FALSE;
    return dalvex::testing::FeedReport(number, ToBytes(env, report)) ? JNI_TRUE : JNI_FALSE;
}

// Null when nothing came within the wait.
JNIEXPORT jbyteArray JNICALL Java_com_quorvane_dalvex_mock_MockBed_take(JNIEnv* env, jclass,
                                                                        jint number, jint waitMs,
                                                                        jint enough) {
    const dalvex::testing::Bytes bytes = dalvex::testing::TakeWritten(
        number, waitMs, enough > 0 ? static_cast<std::size_t>(enough) : 0);
    if (bytes.empty()) return nullptr;
    const auto size = static_cast<jsize>(bytes.size());
    jbyteArray result = env->NewByteArray(size);
    if (result != nullptr) {
        env->SetByteArrayRegion(result, 0, size, reinterpret_cast<const jbyte*>(bytes.data()));
    }
    return result;
}

}  // extern "C"
