// A JNI library whose second method misuses JNI on purpose (a JNI call with an exception
// pending), so the test runner's detection of -Xcheck:jni warnings is itself under test.
#include <jni.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvane_jnicheck_JniCheckProbe_lengthChecked(JNIEnv* env, jclass,
                                                                              jstring s) {
    return env->GetStringLength(s);
}

JNIEXPORT jint JNICALL Java_com_quorvane_jnicheck_JniCheckProbe_lengthWithPendingException(
    JNIEnv* env, jclass, jstring s) {
    env->FindClass("com/quorvane/jnicheck/NoSuchClass");
    const jint length = env->GetStringLength(s);
    env->ExceptionClear();
    return length;
}
}
