package com.quorvane.javapos.demo;

import com.quorvane.javapos.usb.TavroHIDOper;
import java.util.ArrayList;
import java.util.List;

/**
 * Walks through what a JavaPOS service does with the scanner and the scale, printing each
 * outcome. With {@code --virtual} it runs against virtual devices (umockdev, no hardware);
 * without it, against the devices attached to this machine.
 *
 * <p>To show more, add a {@link Step} to the list in {@link #steps()}.
 */
public final class DalvexDemo {
    /** The devices the demo talks to: virtual ones act on cue, real ones need a person. */
    public interface Devices {
        /** Called before a barcode is read. */
        void beforeBarcode();

        /** Called after data was written to the scanner: a note on what it received, or "". */
        String afterWrite();

        /** Called before a weight is read. */
        void beforeWeight();

        /** How long a read may go on retrying: long enough for a person to act. */
        long patienceMs();
    }

    /** One step of the demo: does something with the link and says what happened. */
    public interface Step {
        String run(TavroHIDOper hid, Devices devices);
    }

    private static final char[] SCANNER_COMMAND = {0x02, 'B', 'E', 'E', 'P', 0x03};

    static List<Step> steps() {
        List<Step> steps = new ArrayList<>();
        steps.add((hid, d) -> "Is a scanner attached?      " + yesNo(hid.IsDeviceExist()));
        steps.add((hid, d) -> "Open the scanner:           " + yesNo(hid.Open()));
        steps.add((hid, d) -> "Packet mode:                " + yesNo(hid.SetMode(true)));
        steps.add((hid, d) -> {
            d.beforeBarcode();
            return "Barcode:                    " + describe(readWithin(hid, d.patienceMs()));
        });
        steps.add((hid, d) -> {
            boolean sent = hid.write(SCANNER_COMMAND);
            return "Write to the scanner:       " + yesNo(sent) + ", " + describe(SCANNER_COMMAND)
                    + d.afterWrite();
        });
        steps.add((hid, d) -> "Close the scanner:          " + yesNo(hid.Close()));
        steps.add((hid, d) -> "Open the scale:             " + yesNo(hid.OpenScale()));
        steps.add((hid, d) -> {
            d.beforeWeight();
            return "Weight:                     " + describe(readWithin(hid, d.patienceMs()));
        });
        steps.add((hid, d) -> "Close the scale:            " + yesNo(hid.Close()));
        return steps;
    }

    public static void main(String[] args) throws ReflectiveOperationException {
        boolean virtual = args.length > 0 && args[0].equals("--virtual");
        Devices devices = virtual ? virtualDevices() : new AttachedDevices();
        System.out.println(virtual ? "Dalvex demo on a virtual scanner and scale\n"
                                   : "Dalvex demo on the devices attached to this machine\n");
        TavroHIDOper hid = new TavroHIDOper();
        if (!virtual && !hid.IsDeviceExist() && !scaleAttached(hid)) {
            System.out.println("No scanner or scale found: none is attached, or this user may not"
                    + " open it (see docs/it-guide.md, Permissions). Nothing to show.");
            return;
        }
        for (Step step : steps()) System.out.println(step.run(hid, devices));
    }

    private static boolean scaleAttached(TavroHIDOper hid) {
        boolean found = hid.OpenScale();
        hid.Close();
        return found;
    }

    // Loaded by name, so that a run on real devices needs nothing of the virtual ones.
    private static Devices virtualDevices() throws ReflectiveOperationException {
        return (Devices) Class.forName("com.quorvane.javapos.demo.VirtualDevices")
                .getDeclaredConstructor().newInstance();
    }

    /**
     * Reads until a message comes or the patience runs out; each read itself gives up 500 ms
     * after the last report. A read that answers null at once has no open device to wait for.
     */
    static char[] readWithin(TavroHIDOper hid, long patienceMs) {
        long deadline = System.currentTimeMillis() + patienceMs;
        for (;;) {
            long start = System.currentTimeMillis();
            char[] message = hid.read();
            long now = System.currentTimeMillis();
            if (message != null || now >= deadline || now - start < 100) return message;
        }
    }

    static String yesNo(boolean answer) {
        return answer ? "yes" : "no";
    }

    /** The message as text (dots for what is not printable) and as bytes in hex. */
    static String describe(char[] message) {
        if (message == null) return "(nothing arrived)";
        StringBuilder text = new StringBuilder();
        StringBuilder hex = new StringBuilder();
        for (char c : message) {
            int b = c & 0xFF;
            text.append(b >= 0x20 && b < 0x7F ? (char) b : '.');
            hex.append(String.format(" %02X", b));
        }
        return "\"" + text + "\" (" + message.length + " bytes:" + hex + ")";
    }

    /** Real devices: the person at the counter scans and weighs. */
    static final class AttachedDevices implements Devices {
        @Override
        public void beforeBarcode() {
            System.out.println("  ... scan a barcode now (30 s)");
        }

        @Override
        public String afterWrite() {
            return "";
        }

        @Override
        public void beforeWeight() {
            System.out.println("  ... put something on the scale (30 s)");
        }

        @Override
        public long patienceMs() {
            return 30_000;
        }
    }
}
