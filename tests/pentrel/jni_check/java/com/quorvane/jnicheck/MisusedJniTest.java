package com.quorvane.jnicheck;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

// Passes as a JUnit test: only the VM's JNI check can make its run fail.
class MisusedJniTest {
    @Test
    void nativeCodeThatMisusesJniStillReturns() {
        assertEquals(3, JniCheckProbe.lengthWithPendingException("abc"));
    }
}
