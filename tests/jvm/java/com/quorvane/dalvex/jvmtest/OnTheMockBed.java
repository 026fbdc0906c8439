package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import com.quorvane.javapos.usb.TavroHIDOper;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;

/** A test among the virtual devices, whose link is closed after each case. */
abstract class OnTheMockBed {
    protected final TavroHIDOper hid = new TavroHIDOper();

    @BeforeAll
    static void startBed() {
        MockBed.begin();
    }

    @AfterEach
    void closeLink() {
        hid.Close();
    }

    /**
     * Checks that something took less than its bound. Under an emulated CPU (the test guest sets
     * dalvex.untimed) durations mean nothing: the bound is then only reported.
     */
    static void assertWithin(long elapsedMs, long boundMs, String message) {
        if (Boolean.getBoolean("dalvex.untimed")) {
            System.out.println((elapsedMs < boundMs ? "within: " : "beyond: ") + message);
            return;
        }
        assertTrue(elapsedMs < boundMs, message);
    }
}
