package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** A device of two top-level collections, and a device unplugged while it is read. */
class CompositeAndUnplugTest extends OnTheMockBed {
    @AfterEach
    void rawMode() {
        hid.SetMode(false);
    }

    @Test
    void theScannerCollectionOfACompositeDeviceIsOpenedAndReadAlone() {
        MockBed.Device composite = MockBed.plugComposite(60);
        try {
            assertTrue(hid.IsDeviceExist());
            assertTrue(hid.Open());
            composite.send(1, 3, 'n', 'o', 'p');  // the other collection's report
            composite.send(2, 3, 'y', 'e', 's');
            assertArrayEquals(new char[] {2, 3, 'y', 'e'}, hid.read());

            // Its output reports are numbered; the kernel would strip the id 0 that write sends.
            assertFalse(hid.write(new char[] {'k'}));
            assertNull(composite.received(200), "nothing reaches the device");
        } finally {
            hid.Close();
            composite.unplug();
        }
    }

    @Test
    void unplugEndsTheReadAndReopeningAfterReplugWorks() throws Exception {
        MockBed.Device scanner = MockBed.plugScanner(70, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.Open());
            assertTrue(hid.SetMode(true));
            // One packet of a longer message, then the device goes away mid-message.
            scanner.send(6, 0x40, 0, 0, 3, 'Z');
            long start = System.nanoTime();
            CompletableFuture<char[]> read = CompletableFuture.supplyAsync(hid::read);
            Thread.sleep(50);
            scanner.unplug();
            char[] message = read.get(5, TimeUnit.SECONDS);
            long elapsedMs = (System.nanoTime() - start) / 1_000_000;
            assertArrayEquals(new char[] {'Z'}, message);
            // A hang-up ends the wait at once; only a missed one would run the 500 ms wait out.
            assertWithin(elapsedMs, 450, "read ended " + elapsedMs + " ms after it began");
            assertNull(hid.read());
            assertFalse(hid.write(new char[] {'x'}));
            assertFalse(hid.Open(), "nothing to open while unplugged");
            assertTrue(hid.Close(), "releases the channels of the lost device");

            scanner = MockBed.plugScanner(70, MockBed.VENDOR, MockBed.SCANNER);
            assertTrue(hid.Open());
            scanner.send(6, 0x40, 0, 0, 0, 'R');
            assertArrayEquals(new char[] {'R'}, hid.read());
        } finally {
            hid.Close();
            scanner.unplug();
        }
    }

    @Test
    void unplugBetweenCallsPacesTheNextReadAndWriteAndReplugReopens() {
        MockBed.Device scanner = MockBed.plugScanner(71, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.Open());
            scanner.send(2, 'a', 'b');
            assertArrayEquals(new char[] {0, 2, 'a'}, hid.read());
            scanner.unplug();

            // Each waits out the read wait, so a service's read loop does not spin a core.
            long start = System.nanoTime();
            assertNull(hid.read());
            long readMs = (System.nanoTime() - start) / 1_000_000;
            assertFalse(hid.write(new char[] {'x'}));
            long bothMs = (System.nanoTime() - start) / 1_000_000;
            assertTrue(readMs >= 450, "a read of a gone device returned after " + readMs + " ms");
            assertTrue(bothMs - readMs >= 450, "a write returned after " + (bothMs - readMs) + " ms");
            assertFalse(hid.IsDeviceExist());
            assertTrue(hid.Close());

            scanner = MockBed.plugScanner(71, MockBed.VENDOR, MockBed.SCANNER);
            assertTrue(hid.IsDeviceExist());
            assertTrue(hid.Open());
            scanner.send(2, 'c', 'd');
            assertArrayEquals(new char[] {0, 2, 'c'}, hid.read());
            assertTrue(hid.write(new char[] {'y'}));
            assertEquals('y', scanner.received(2000)[1]);
        } finally {
            hid.Close();
            scanner.unplug();
        }
    }

    @Test
    void unplugDuringAWriteEndsItAndReplugReopens() throws Exception {
        MockBed.Device scanner = MockBed.plugScanner(72, MockBed.VENDOR, MockBed.SCANNER);
        try {
            assertTrue(hid.Open());
            // The device takes nothing: its node fills until a write has to wait for room.
            AtomicInteger done = new AtomicInteger();
            CompletableFuture<Boolean> writes = CompletableFuture.supplyAsync(() -> {
                for (int i = 0; i < 5000; i++) {
                    if (!hid.write(new char[64])) return false;
                    done.incrementAndGet();
                }
                return true;
            });
            int last = -1;
            while (done.get() != last) {
                last = done.get();
                Thread.sleep(300);
            }
            assertFalse(writes.isDone(), "a write is waiting after " + last + " writes");
            long start = System.nanoTime();
            scanner.unplug();
            assertFalse(writes.get(5, TimeUnit.SECONDS), "the waiting write fails");
            long elapsedMs = (System.nanoTime() - start) / 1_000_000;
            assertWithin(elapsedMs, 1000, "the write ended " + elapsedMs + " ms after the unplug");
            assertFalse(hid.write(new char[] {'x'}));
            assertTrue(hid.Close());

            scanner = MockBed.plugScanner(72, MockBed.VENDOR, MockBed.SCANNER);
            assertTrue(hid.Open());
            assertTrue(hid.write(new char[] {'z'}));
            assertEquals('z', scanner.received(2000)[1]);
        } finally {
            hid.Close();
            scanner.unplug();
        }
    }
}
