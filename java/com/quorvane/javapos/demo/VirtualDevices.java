package com.quorvane.javapos.demo;

import com.quorvane.dalvex.mock.MockBed;

/**
 * A virtual scanner and scale of the maker (umockdev): the scanner sends a barcode in three
 * packets, the scale a weight in one. Needs the VM to run under umockdev-wrapper.
 */
public final class VirtualDevices implements DalvexDemo.Devices {
    private final MockBed.Device scanner;
    private final MockBed.Device scale;

    public VirtualDevices() {
        MockBed.begin();
        scanner = MockBed.plugScanner(0, MockBed.VENDOR, MockBed.SCANNER);
        scale = MockBed.plugScale(1);
    }

    /** One flagged packet: last-byte index, packet flag, continuation count, then the payload. */
    private static void sendPacket(MockBed.Device device, int following, String payload) {
        int[] report = new int[5 + payload.length()];
        report[0] = 5 + payload.length();
        report[1] = 0x40;
        report[4] = following;
        for (int i = 0; i < payload.length(); i++) report[5 + i] = payload.charAt(i);
        device.send(report);
    }

    @Override
    public void beforeBarcode() {
        System.out.println("  (the virtual scanner sends \"40063\", \"81333\" and \"931\")");
        sendPacket(scanner, 2, "40063");
        sendPacket(scanner, 1, "81333");
        sendPacket(scanner, 0, "931");
    }

    @Override
    public String afterWrite() {
        byte[] got = scanner.received(1000);
        StringBuilder hex = new StringBuilder();
        for (int i = 0; got != null && i < Math.min(got.length, 8); i++) {
            hex.append(String.format(" %02X", got[i] & 0xFF));
        }
        return "\n  (the virtual scanner received "
                + (got == null ? "nothing" : "an output report of " + got.length + " bytes:" + hex + " ...")
                + ")";
    }

    @Override
    public void beforeWeight() {
        System.out.println("  (the virtual scale sends \"1.250 kg\")");
        sendPacket(scale, 0, "1.250 kg");
    }

    @Override
    public long patienceMs() {
        return 0;
    }
}
