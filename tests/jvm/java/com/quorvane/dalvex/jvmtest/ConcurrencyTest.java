package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import com.quorvane.javapos.usb.TavroHIDOper;
import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * One reader, one writer and a thread that flips the read mode and asks whether the device is
 * there, on one open scanner: 10,000 numbered reports each way arrive once each, in order.
 */
class ConcurrencyTest {
    static final int REPORTS = 10_000;
    // Reports in flight each way: well below what the virtual node buffers before it stalls.
    static final int WINDOW = 32;
    static final int OUTPUT_REPORT = 65;

    private final TavroHIDOper hid = new TavroHIDOper();

    private static int number(char[] chars, int at) {
        return (chars[at] & 0xFF) | (chars[at + 1] & 0xFF) << 8 | (chars[at + 2] & 0xFF) << 16
                | (chars[at + 3] & 0xFF) << 24;
    }

    /** Waits until {@code count} is at least {@code wanted}, or the deadline passes. */
    private static boolean awaitAtLeast(AtomicInteger count, int wanted, long deadline)
            throws InterruptedException {
        while (count.get() < wanted) {
            if (System.nanoTime() > deadline) return false;
            Thread.sleep(0, 200_000);
        }
        return true;
    }

    @Test
    void numberedReportsEachWayArriveOnceAndInOrder() throws Exception {
        MockBed.begin();
        MockBed.Device scanner = MockBed.plugScanner(80, MockBed.VENDOR, MockBed.SCANNER);
        ExecutorService threads = Executors.newFixedThreadPool(5);
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(240);
        try {
            assertTrue(hid.Open());
            AtomicInteger read = new AtomicInteger();
            AtomicInteger written = new AtomicInteger();
            AtomicInteger taken = new AtomicInteger();
            AtomicBoolean done = new AtomicBoolean();

            // The device sends report n once the reader is within the window of it.
            Future<?> device = threads.submit(() -> {
                for (int n = 0; n < REPORTS; n++) {
                    if (!awaitAtLeast(read, n - WINDOW, deadline)) return null;
                    // A last packet whose payload is n: bytes 6..9 of the report in either mode.
                    scanner.send(9, 0x40, 0, 0, 0, n, n >> 8, n >> 16, n >> 24);
                }
                return null;
            });
            Future<List<Integer>> reader = threads.submit(() -> {
                List<Integer> numbers = new ArrayList<>();
                while (numbers.size() < REPORTS && System.nanoTime() < deadline) {
                    char[] message = hid.read();
                    if (message == null) continue;  // a wait ran out while the device lagged
                    if (message.length == 10) {
                        numbers.add(number(message, 6));  // raw mode: the header too
                    } else if (message.length == 4) {
                        numbers.add(number(message, 0));  // packet mode: the payload
                    } else {
                        throw new AssertionError("message of " + message.length + " chars");
                    }
                    read.incrementAndGet();
                }
                return numbers;
            });
            Future<Integer> writer = threads.submit(() -> {
                int failed = 0;
                for (int n = 0; n < REPORTS; n++) {
                    if (!awaitAtLeast(taken, n - WINDOW, deadline)) break;
                    char[] payload = {(char) (n & 0xFF), (char) (n >> 8 & 0xFF),
                                      (char) (n >> 16 & 0xFF), (char) (n >> 24 & 0xFF)};
                    if (hid.write(payload)) {
                        written.incrementAndGet();
                    } else {
                        failed++;
                    }
                }
                return failed;
            });
            Future<ByteArrayOutputStream> host = threads.submit(() -> {
                ByteArrayOutputStream bytes = new ByteArrayOutputStream();
                while (bytes.size() < REPORTS * OUTPUT_REPORT && System.nanoTime() < deadline) {
                    byte[] chunk = scanner.received(50);
                    if (chunk != null) bytes.writeBytes(chunk);
                    taken.set(bytes.size() / OUTPUT_REPORT);
                }
                return bytes;
            });
            Future<Integer> other = threads.submit(() -> {
                int probes = 0;
                boolean packet = false;
                while (!done.get()) {
                    hid.SetMode(packet = !packet);
                    if (!hid.IsDeviceExist()) throw new AssertionError("the device went missing");
                    probes++;
                }
                return probes;
            });

            List<Integer> numbers = reader.get(300, TimeUnit.SECONDS);
            int failedWrites = writer.get(300, TimeUnit.SECONDS);
            byte[] sent = host.get(300, TimeUnit.SECONDS).toByteArray();
            device.get(10, TimeUnit.SECONDS);
            done.set(true);
            int probes = other.get(10, TimeUnit.SECONDS);

            assertEquals(REPORTS, numbers.size(), "reports read");
            for (int n = 0; n < REPORTS; n++) assertEquals(n, numbers.get(n), "report read as " + n);
            assertEquals(0, failedWrites, "writes that failed");
            assertEquals(REPORTS * OUTPUT_REPORT, sent.length, "bytes the device took");
            for (int n = 0; n < REPORTS; n++) {
                int at = n * OUTPUT_REPORT;
                assertEquals(0, sent[at], "report id of write " + n);
                int got = (sent[at + 1] & 0xFF) | (sent[at + 2] & 0xFF) << 8
                        | (sent[at + 3] & 0xFF) << 16 | (sent[at + 4] & 0xFF) << 24;
                assertEquals(n, got, "write taken as " + n);
            }
            assertTrue(probes > 0, "the third thread ran alongside");
        } finally {
            threads.shutdownNow();
            threads.awaitTermination(10, TimeUnit.SECONDS);
            hid.Close();
            hid.SetMode(false);
            scanner.unplug();
        }
    }
}
