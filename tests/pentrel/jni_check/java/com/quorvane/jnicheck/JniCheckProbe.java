package com.quorvane.jnicheck;

/** Native calls that use JNI correctly, or not, to prove that the test runner sees the difference. */
public final class JniCheckProbe {
    static {
        System.loadLibrary("jni_check_probe");
    }

    private JniCheckProbe() {}

    /** Returns the length of {@code s}, taken correctly. */
    public static native int lengthChecked(String s);

    /** Returns the length of {@code s} after calling JNI with an exception pending. */
    public static native int lengthWithPendingException(String s);
}
