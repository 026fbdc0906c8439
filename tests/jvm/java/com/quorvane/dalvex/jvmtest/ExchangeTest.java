package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import com.quorvane.javapos.usb.TavroHIDOper;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * read and write against one open scanner (64-byte reports, no report ids). The device's first
 * data byte is byte 1 of the report the library sees, since report id 0 goes in front.
 */
class ExchangeTest {
    private static MockBed.Device scanner;
    private final TavroHIDOper hid = new TavroHIDOper();

    @BeforeAll
    static void plug() {
        MockBed.begin();
        scanner = MockBed.plugScanner(50, MockBed.VENDOR, MockBed.SCANNER);
    }

    @AfterAll
    static void unplug() {
        scanner.unplug();
    }

    @BeforeEach
    void open() {
        hid.SetMode(false);
        assertTrue(hid.Open());
    }

    @AfterEach
    void close() {
        hid.Close();
        hid.SetMode(false);
    }

    private static char[] chars(int... values) {
        char[] out = new char[values.length];
        for (int i = 0; i < values.length; i++) out[i] = (char) values[i];
        return out;
    }

    @Test
    void rawReadReturnsReportIdAndBytesUpToTheLastIndexSignWidened() {
        scanner.send(4, 0x41, 0x80, 0xC8, 0xFF, 0x99);
        assertArrayEquals(chars(0x00, 0x04, 0x41, 0xFF80, 0xFFC8), hid.read());

        int[] high = new int[64];
        high[0] = 127;  // beyond the 65-byte report the cleared buffer gives zeros
        for (int i = 1; i < 64; i++) high[i] = 0x80 + i - 1;
        scanner.send(high);
        char[] message = hid.read();
        assertEquals(128, message.length);
        for (int p = 2; p < 65; p++) assertEquals((char) (0xFF80 + p - 2), message[p]);
        assertEquals(0, message[100]);
    }

    @Test
    void rawReadOfANegativeLastIndexIsAnEmptyMessage() {
        scanner.send(0xFF, 0x41);
        char[] message = hid.read();
        assertNotNull(message);
        assertEquals(0, message.length);
    }

    @Test
    void packetReadJoinsFlaggedReportsAndSkipsUnflaggedOnes() {
        assertTrue(hid.SetMode(true));
        // byte 1 (device byte 0) last index, byte 2 flags, byte 5 continuation, payload from 6
        scanner.send(9, 0x40, 0, 0, 2, 'B', 'A', 'R', 0x80);
        scanner.send(9, 0x00, 0, 0, 0, 'x', 'x', 'x', 'x');  // unflagged: not part of it
        scanner.send(7, 0x40, 0, 0, 1, 'C', 'O');
        scanner.send(6, 0x40, 0, 0, 0, 'D');
        assertArrayEquals(chars('B', 'A', 'R', 0xFF80, 'C', 'O', 'D'), hid.read());
    }

    @Test
    void modeChosenBeforeOpenHoldsAcrossClose() {
        hid.Close();
        assertTrue(hid.SetMode(true));
        assertTrue(hid.Open());
        scanner.send(6, 0x40, 0, 0, 0, 'P');
        assertArrayEquals(chars('P'), hid.read());
        assertTrue(hid.Close());
        assertTrue(hid.Open());
        scanner.send(6, 0x40, 0, 0, 0, 'Q');
        assertArrayEquals(chars('Q'), hid.read(), "Close must not reset the mode");
        assertFalse(hid.SetMode(false));
    }

    @Test
    void silentDeviceGivesNullAfterTheWait() {
        assertNull(hid.read());
    }

    @Test
    void writeSendsReportIdThenLowBytesThenZeros() {
        assertTrue(hid.write(chars('A', 'B', 0x20AC, 0xFF80, 0x0141)));
        byte[] sent = scanner.received(2000);
        byte[] expected = new byte[65];
        expected[1] = 0x41;
        expected[2] = 0x42;
        expected[3] = (byte) 0xAC;
        expected[4] = (byte) 0x80;
        expected[5] = 0x41;
        assertArrayEquals(expected, sent);
    }

    @Test
    void writeOfEmptyAndOfLongestArraysSendsOneFullReport() {
        assertTrue(hid.write(new char[0]));
        assertArrayEquals(new byte[65], scanner.received(2000));

        char[] longest = new char[255];
        for (int i = 0; i < longest.length; i++) longest[i] = (char) i;
        assertTrue(hid.write(longest));
        byte[] sent = scanner.received(2000);
        assertEquals(65, sent.length, "only the device's output report length leaves");
        for (int i = 1; i < 65; i++) assertEquals((byte) (i - 1), sent[i]);
    }

    @Test
    void writeRefusesNullAndOverlongArraysWithoutSending() {
        assertFalse(hid.write(null));
        assertFalse(hid.write(new char[256]));
        assertFalse(hid.write(new char[100_000]));
        assertNull(scanner.received(100));
    }

    @Test
    void bytesSurviveReadAndWriteBackUnchanged() {
        int[] report = new int[64];
        report[0] = 63;
        for (int i = 1; i < 64; i++) report[i] = 0x80 + 2 * i;
        scanner.send(report);
        char[] message = hid.read();
        assertTrue(hid.write(java.util.Arrays.copyOfRange(message, 1, message.length)));
        byte[] sent = scanner.received(2000);
        assertEquals(65, sent.length);
        for (int i = 0; i < 63; i++) assertEquals((byte) report[i], sent[i + 1]);
    }
}
