// Byte arrays between Java and the test beds (the umockdev bed and the guest's gadget bed).
#pragma once

#include <jni.h>

#include <cstdint>
#include <vector>

namespace dalvex::testing::java {

inline std::vector<std::uint8_t> ToBytes(JNIEnv* env, jbyteArray array) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

// Null for no bytes, and when the VM could not make the array (its exception is then pending).
inline jbyteArray ToJava(JNIEnv* env, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    const auto size = static_cast<jsize>(bytes.size());
    jbyteArray result = env->NewByteArray(size);
    if (result != nullptr) {
        env->SetByteArrayRegion(result, 0, size, reinterpret_cast<const jbyte*>(bytes.data()));
    }
    return result;
}

}  // namespace dalvex::testing::java
