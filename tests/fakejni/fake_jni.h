// A JNI environment of our own for calling the libraries' native methods without a Java VM.
//
// Only the functions the libraries may call are real: array length and char regions, new char
// arrays, string length and regions, modified UTF-8 chars and their release, exception check.
// Every other slot of the table ends the process with exit status 3 and a message, so a call the
// libraries must not make cannot pass unnoticed. Objects live until the environment goes away.
// One environment at a time: each call checks that it comes through the live one.
#pragma once

#include <jni.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace fakejni {

class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    JNIEnv* env() { return &env_; }

    jstring NewString(const std::u16string& units);
    jcharArray NewCharArray(const std::u16string& chars);
    // The chars of an array made here or by the library; empty for null.
    std::u16string Chars(jcharArray array) const;

    // From now on NewCharArray answers null and leaves an exception pending, as a VM out of
    // memory does; ExceptionCheck then reports it, and nothing ever clears it.
    void FailNewCharArray() { failNewCharArray_ = true; }
    bool exceptionPending() const { return exceptionPending_; }

    // Modified UTF-8 buffers handed out and not yet given back.
    int utfHeld() const { return utfHeld_; }
    // Calls out of bounds, with null where the VM forbids it, or other than ExceptionCheck and
    // the releases while an exception is pending.
    int misuses() const { return misuses_; }

    // Calls through the table, counted until ResetCounts.
    int calls() const { return counts_.calls; }
    int regionReads() const { return counts_.regionReads; }    // GetCharArrayRegion
    int regionWrites() const { return counts_.regionWrites; }  // SetCharArrayRegion
    int newCharArrayCalls() const { return counts_.newCharArrays; }
    void ResetCounts() { counts_ = Counts{}; }

private:
    struct String;
    struct CharArray;
    struct Counts {
        int calls = 0;
        int regionReads = 0;
        int regionWrites = 0;
        int newCharArrays = 0;
    };

    // The environment behind env, with the call counted.
    static Environment& Enter(JNIEnv* env);
    // Likewise, for the functions the VM allows while an exception is pending.
    static Environment& EnterExceptionSafe(JNIEnv* env);

    static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array);
    static void JNICALL GetCharArrayRegion(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                           jchar* buf);
    static jcharArray JNICALL NewCharArrayCall(JNIEnv* env, jsize len);
    static void JNICALL SetCharArrayRegion(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                           const jchar* buf);
    static jsize JNICALL GetStringLength(JNIEnv* env, jstring string);
    static void JNICALL GetStringRegion(JNIEnv* env, jstring string, jsize start, jsize len,
                                        jchar* buf);
    static jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string);
    static const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy);
    static void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars);
    static jboolean JNICALL ExceptionCheck(JNIEnv* env);

    bool InBounds(jsize start, jsize len, std::size_t size);

    JNINativeInterface_ table_;
    JNIEnv env_;
    std::vector<std::unique_ptr<String>> strings_;
    std::vector<std::unique_ptr<CharArray>> arrays_;
    bool failNewCharArray_ = false;
    bool exceptionPending_ = false;
    int utfHeld_ = 0;
    int misuses_ = 0;
    Counts counts_;
};

}  // namespace fakejni
