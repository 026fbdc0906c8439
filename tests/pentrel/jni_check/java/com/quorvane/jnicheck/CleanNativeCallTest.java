package com.quorvane.jnicheck;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

class CleanNativeCallTest {
    @Test
    void correctNativeCodePasses() {
        assertEquals(3, JniCheckProbe.lengthChecked("abc"));
    }
}
