package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import com.quorvane.javapos.usb.TavroHIDOper;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** The native methods with no device attached and bad arguments: answers, never exceptions. */
class NoDeviceTest {
    private final TavroHIDOper hid = new TavroHIDOper();

    @BeforeAll
    static void startBed() {
        MockBed.begin();
    }

    @Test
    void everyMethodAnswersWithoutADevice() {
        assertFalse(hid.IsDeviceExist());
        assertFalse(hid.Open());
        assertFalse(hid.OpenScale());
        assertNull(hid.read());
        assertFalse(hid.write(new char[] {'a'}));
        assertFalse(hid.write(new char[0]));
        assertFalse(hid.write(null));
        assertFalse(hid.write(new char[256]));
        assertTrue(hid.Close());
    }

    @Test
    void setModeAnswersTheModeInForce() {
        assertTrue(hid.SetMode(true));
        assertTrue(hid.SetMode(true));
        assertFalse(hid.SetMode(false));
    }
}
