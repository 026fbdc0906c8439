// A JNI environment of our own for calling the native methods without a VM. Only the functions
// the methods may use are filled in; any other call finds a null pointer and crashes the test.
#pragma once

#include <jni.h>

#include <vector>

namespace dalvex::testing {

struct FakeCharArray {
    std::vector<jchar> chars;
};

class FakeJniEnv {
public:
    FakeJniEnv();

    JNIEnv* env() { return &env_; }
    jcharArray Array(std::vector<jchar> chars);
    static std::vector<jchar>& Chars(jcharArray array);

    // Behaviour and observations.
    bool newCharArrayFails = false;  // NewCharArray then answers null with an exception pending
    bool exceptionPending = false;
    int calls = 0;         // every JNI call
    int regionReads = 0;   // GetCharArrayRegion
    int regionWrites = 0;  // SetCharArrayRegion
    std::vector<FakeCharArray*> created;

    ~FakeJniEnv();

private:
    JNINativeInterface_ table_{};
    JNIEnv env_{};
    std::vector<FakeCharArray*> owned_;
};

}  // namespace dalvex::testing
