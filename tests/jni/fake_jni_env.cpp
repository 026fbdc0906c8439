/*
 * Serves JNI calls from a function table whose five entries work on heap-allocated FakeCharArray
 * objects passed off as Java array handles. The constructor puts the table behind env() and makes
 * the object current; the callbacks reach its counters, failure switch and array list through that
 * pointer. So one FakeJniEnv has to be alive during the calls, and only one at a time.
 */
#include "fake_jni_env.h"

#include <cstddef>

namespace dalvex::testing {
namespace {

FakeJniEnv* current = nullptr;

FakeCharArray* AsArray(jarray array) {
    return reinterpret_cast<FakeCharArray*>(array);
}

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
    ++current->calls;
    return static_cast<jsize>(AsArray(array)->chars.size());
}

void JNICALL GetCharArrayRegion(JNIEnv*, jcharArray array, jsize start, jsize length, jchar* out) {
    ++current->calls;
    ++current->regionReads;
    const auto& chars = AsArray(array)->chars;
    // A region outside the array throws std::out_of_range from at(); a negative start becomes a
    // huge index and throws too.
    for (jsize i = 0; i < length; ++i) out[i] = chars.at(static_cast<std::size_t>(start + i));
}

void JNICALL SetCharArrayRegion(JNIEnv*, jcharArray array, jsize start, jsize length,
                                const jchar* in) {
    ++current->calls;
    ++current->regionWrites;
    auto& chars = AsArray(array)->chars;
    for (jsize i = 0; i < length; ++i) chars.at(static_cast<std::size_t>(start + i)) = in[i];
}

jcharArray JNICALL NewCharArray(JNIEnv*, jsize length) {
    ++current->calls;
    if (current->newCharArrayFails) {
        current->exceptionPending = true;
        return nullptr;
    }
    // The fill is not zero, so a char the caller never writes stands out.
    auto* array = new FakeCharArray{std::vector<jchar>(static_cast<std::size_t>(length), 0xDEAD)};
    current->created.push_back(array);
    return reinterpret_cast<jcharArray>(array);
}

jboolean JNICALL ExceptionCheck(JNIEnv*) {
    ++current->calls;
    return current->exceptionPending ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

FakeJniEnv::FakeJniEnv() {
    current = this;
    table_.GetArrayLength = GetArrayLength;
    table_.GetCharArrayRegion = GetCharArrayRegion;
    table_.SetCharArrayRegion = SetCharArrayRegion;
    table_.NewCharArray = NewCharArray;
    table_.ExceptionCheck = ExceptionCheck;
    env_.functions = &table_;
}

FakeJniEnv::~FakeJniEnv() {
    // Array handles end with the environment, so Chars() must not be given one afterwards.
    for (FakeCharArray* array : owned_) delete array;
    for (FakeCharArray* array : created) delete array;
    current = nullptr;
}

jcharArray FakeJniEnv::Array(std::vector<jchar> chars) {
    owned_.push_back(new FakeCharArray{std::move(chars)});
    return reinterpret_cast<jcharArray>(owned_.back());
}

std::vector<jchar>& FakeJniEnv::Chars(jcharArray array) {
    return AsArray(array)->chars;
}

}  // namespace dalvex::testing
