package com.quorvane.dalvex.mock;

import java.io.ByteArrayOutputStream;

/**
 * Virtual hidraw devices (umockdev) for the tests and the demo. The VM must run under umockdev's
 * preload; every device node is a raw PTY that takes one report per {@link #feed}.
 */
public final class MockBed {
    static {
        System.loadLibrary("dalvex_mockbed");
    }

    /** The maker's vendor id, as the library under test was built with it. */
    public static final int VENDOR = Integer.decode(System.getProperty("dalvex.vendor", "0xFFF1"));
    public static final int OTHER_VENDOR = VENDOR ^ 0x5A5A;
    public static final int USAGE_PAGE = 0xFF45;
    public static final int SCANNER = 0x4A00;
    public static final int SECOND_SCANNER = 0x4B00;
    public static final int SCALE = 0x6E00;

    private static native boolean start();

    private static native boolean plug(int number, int vendor, int product, byte[] descriptor);

    private static native void unplug(int number);

    private static native boolean feed(int number, byte[] report);

    private static native byte[] take(int number, int waitMs, int enough);

    private MockBed() {}

    /** One virtual device, /dev/hidraw{number}. */
    public static final class Device {
        public final int number;
        private final int inputLength;  // bytes per input report as the device sends it

        Device(int number, int inputLength) {
            this.number = number;
            this.inputLength = inputLength;
        }

        /** Sends one input report: `bytes`, padded with zeros to the device's report length. */
        public void send(int... bytes) {
            byte[] report = new byte[Math.max(inputLength, bytes.length)];
            for (int i = 0; i < bytes.length; i++) report[i] = (byte) bytes[i];
            if (!feed(number, report)) throw new IllegalStateException("feed failed");
        }

        /** What the host wrote since the last call, or null when nothing came within the wait. */
        public byte[] received(int waitMs) {
            return take(number, waitMs, 0);
        }

        /** Like {@link #received(int)}, but returns as soon as {@code bytes} bytes have come. */
        public byte[] received(int waitMs, int bytes) {
            return take(number, waitMs, bytes);
        }

        public void unplug() {
            MockBed.unplug(number);
        }
    }

    /** Starts the bed; fails unless the VM runs under umockdev's preload. */
    public static void begin() {
        if (!start()) {
            throw new IllegalStateException("not under umockdev's preload: run with umockdev-wrapper");
        }
    }

    /** A device with one vendor collection of the given usage and 64-byte reports, no ids. */
    public static Device plugScanner(int number, int vendor, int usage) {
        return plugDevice(number, vendor, 0x0101, collection(USAGE_PAGE, usage, 0, 64, 64), 64);
    }

    /** A scale: one collection of usage 0x6E00, 16-byte input and output reports, no ids. */
    public static Device plugScale(int number) {
        return plugDevice(number, VENDOR, 0x0202, collection(USAGE_PAGE, SCALE, 0, 16, 16), 16);
    }

    /**
     * A device of two top-level collections with numbered reports: a vendor collection of usage
     * 0x1234 (report id 1, 32 bytes) and then the scanner collection 0x4A00 (report id 2, 32
     * bytes in, 16 out). Its input reports, 33 bytes with their id in front, are sent whole.
     */
    public static Device plugComposite(int number) {
        ByteArrayOutputStream d = new ByteArrayOutputStream();
        d.writeBytes(collection(USAGE_PAGE, 0x1234, 1, 32, 16));
        d.writeBytes(collection(USAGE_PAGE, SCANNER, 2, 32, 16));
        return plugDevice(number, VENDOR, 0x0303, d.toByteArray(), 33);
    }

    public static Device plugDevice(int number, int vendor, int product, byte[] descriptor,
                                    int inputLength) {
        if (!plug(number, vendor, product, descriptor)) {
            throw new IllegalStateException("cannot plug hidraw" + number);
        }
        return new Device(number, inputLength);
    }

    /** An application collection with one input and one output report of byte counts given. */
    public static byte[] collection(int page, int usage, int reportId, int inBytes, int outBytes) {
        ByteArrayOutputStream d = new ByteArrayOutputStream();
        d.writeBytes(new byte[] {0x06, (byte) page, (byte) (page >> 8), 0x0A, (byte) usage,
                                 (byte) (usage >> 8), (byte) 0xA1, 0x01, 0x15, 0x00, 0x26,
                                 (byte) 0xFF, 0x00, 0x75, 0x08});
        if (reportId != 0) d.writeBytes(new byte[] {(byte) 0x85, (byte) reportId});
        d.writeBytes(new byte[] {(byte) 0x95, (byte) inBytes, 0x09, 0x01, (byte) 0x81, 0x02,
                                 (byte) 0x95, (byte) outBytes, 0x09, 0x02, (byte) 0x91, 0x02,
                                 (byte) 0xC0});
        return d.toByteArray();
    }
}
