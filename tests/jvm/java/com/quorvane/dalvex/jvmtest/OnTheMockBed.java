package com.quorvane.dalvex.jvmtest;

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
}
