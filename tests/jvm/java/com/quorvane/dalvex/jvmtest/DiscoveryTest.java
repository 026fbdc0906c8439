package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import org.junit.jupiter.api.Test;

/** Which device Open, OpenScale and IsDeviceExist choose among the virtual devices present. */
class DiscoveryTest extends OnTheMockBed {
    /** Which of `devices` received the one-char report written by the open link, or -1. */
    private int writtenTo(MockBed.Device... devices) {
        assertTrue(hid.write(new char[] {'w'}));
        int receiver = -1;
        for (MockBed.Device d : devices) {
            if (d.received(receiver == -1 ? 1000 : 50) != null) receiver = d.number;
        }
        return receiver;
    }

    @Test
    void openPrefersFirstScannerUsageAndPassesOverOtherVendorsAndTheScale() {
        // Enumeration order: other vendor's 0x4A00, our 0x4B00, the scale, our 0x4A00.
        MockBed.Device foreign = MockBed.plugScanner(10, MockBed.OTHER_VENDOR, MockBed.SCANNER);
        MockBed.Device second = MockBed.plugScanner(11, MockBed.VENDOR, MockBed.SECOND_SCANNER);
        MockBed.Device scale = MockBed.plugScale(12);
        MockBed.Device first = MockBed.plugScanner(13, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.IsDeviceExist());
            assertTrue(hid.Open());
            assertTrue(writtenTo(foreign, second, scale, first) == first.number);
            assertTrue(hid.Close());

            assertTrue(hid.OpenScale());
            assertTrue(writtenTo(foreign, second, scale, first) == scale.number);
            assertTrue(hid.Close());

            first.unplug();
            assertTrue(hid.Open());
            assertTrue(writtenTo(foreign, second, scale) == second.number);
        } finally {
            hid.Close();
            foreign.unplug();
            second.unplug();
            scale.unplug();
            first.unplug();
        }
    }

    @Test
    void withOnlyTheScaleAndAForeignScannerOnlyOpenScaleSucceeds() {
        MockBed.Device foreign = MockBed.plugScanner(20, MockBed.OTHER_VENDOR, MockBed.SCANNER);
        MockBed.Device scale = MockBed.plugScale(21);
        try {
            assertFalse(hid.IsDeviceExist());
            assertFalse(hid.Open());
            assertNull(hid.read());
            assertFalse(hid.write(new char[] {'x'}));
            assertTrue(hid.Close());
            assertTrue(hid.OpenScale());
        } finally {
            hid.Close();
            foreign.unplug();
            scale.unplug();
        }
    }

    @Test
    void isDeviceExistLeavesAnOpenLinkAndAClosedLinkAsTheyWere() {
        MockBed.Device scanner = MockBed.plugScanner(30, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.IsDeviceExist());
            assertFalse(hid.write(new char[] {'x'}), "IsDeviceExist must not open anything");
            assertTrue(hid.Open());
            assertTrue(hid.IsDeviceExist());
            scanner.send(1, 0x41);
            assertNotNull(hid.read(), "the open link still reads after IsDeviceExist");
        } finally {
            hid.Close();
            scanner.unplug();
        }
    }

    @Test
    void closeAnswersTrueInEveryState() {
        assertTrue(hid.Close());
        assertTrue(hid.Close());
        assertFalse(hid.Open());  // nothing attached
        assertTrue(hid.Close());
        MockBed.Device scanner = MockBed.plugScanner(40, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.Open());
            assertTrue(hid.Close());
            assertTrue(hid.Close());
            assertNull(hid.read());
            assertFalse(hid.write(new char[0]));
        } finally {
            scanner.unplug();
        }
    }
}
