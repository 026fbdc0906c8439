// Data exchange with Java: one output report from a char[], one input message into a char[].
#include <com_quorvane_javapos_usb_TavroHIDOper.h>

#include <cstdint>

#include "jni_link.h"

namespace {

constexpr jsize kMessageCapacity = 1024;
static_assert(sizeof(jchar) == 2, "Java chars are 16-bit");

}  // namespace

using dalvex::theLink;

extern "C" {

// Null and over-long arrays are refused before anything is copied: a payload never exceeds the
// 255 bytes that follow the report id.
JNIEXPORT jboolean JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_write(JNIEnv* env, jobject,
                                                                            jcharArray data) {
    if (data == nullptr) return JNI_FALSE;
    const jsize count = env->GetArrayLength(data);
    if (count < 0 || count > static_cast<jsize>(dalvex::kMaxPayload)) return JNI_FALSE;
    jchar chars[dalvex::kMaxPayload];
    env->GetCharArrayRegion(data, 0, count, chars);
    if (env->ExceptionCheck()) return JNI_FALSE;
    std::uint8_t payload[dalvex::kReportCapacity] = {};
    for (jsize i = 0; i < count; ++i) payload[i] = static_cast<std::uint8_t>(chars[i] & 0xFF);
    return theLink.WriteReport(payload, static_cast<std::uint32_t>(count)) == 1 ? JNI_TRUE
                                                                                : JNI_FALSE;
}

// A failed NewCharArray leaves the VM's OutOfMemoryError pending; nothing else is called then.
JNIEXPORT jcharArray JNICALL Java_com_quorvane_javapos_usb_TavroHIDOper_read(JNIEnv* env, jobject) {
    std::uint8_t message[kMessageCapacity];
    std::int32_t length = kMessageCapacity;
    if (theLink.ReadMessage(message, length) != 1) return nullptr;
    if (length < 0 || length > kMessageCapacity) return nullptr;
    jcharArray result = env->NewCharArray(length);
    if (result == nullptr) return nullptr;
    jchar chars[kMessageCapacity];
    for (std::int32_t i = 0; i < length; ++i) {
        // Sign-widening: 0x80..0xFF become U+FF80..U+FFFF.
        chars[i] =
            static_cast<jchar>(static_cast<std::int16_t>(static_cast<std::int8_t>(message[i])));
    }
    env->SetCharArrayRegion(result, 0, length, chars);
    return result;
}

}  // extern "C"
