package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.Test;

/** Close from another thread while a read waits on a silent device, and a write runs. */
class CloseFromAnyThreadTest extends OnTheMockBed {
    private static final int CYCLES = 300;
    // Far below the 500 ms read wait: only a woken read returns within it.
    private static final long PROMPT_MS = 250;

    private static long ms(long nanos) {
        return nanos / 1_000_000;
    }

    @Test
    void closeEndsAWaitingReadAtOnceAndTheReopenedLinkReadsTheNextReport() throws Exception {
        MockBed.Device scanner = MockBed.plugScanner(80, MockBed.VENDOR, MockBed.SCANNER);
        ExecutorService callers = Executors.newFixedThreadPool(2);
        Random random = new Random(20261216);
        long slowestMs = 0;
        try {
            assertTrue(hid.Open());
            for (int cycle = 0; cycle < CYCLES; cycle++) {
                String at = "cycle " + cycle;
                Future<Long> read =
                        callers.submit(
                                () -> {
                                    assertNull(hid.read(), "a closed read has no message");
                                    return System.nanoTime();
                                });
                Future<Long> write =
                        callers.submit(
                                () -> {
                                    hid.write(new char[] {'w'});  // sent or refused, never stuck
                                    return System.nanoTime();
                                });
                // Half the Closes race with the start of the calls, half find the read waiting.
                long delayNanos =
                        cycle % 2 == 0 ? random.nextInt(300_000) : random.nextInt(20_000_000);
                LockSupport.parkNanos(delayNanos);
                long closeAt = System.nanoTime();
                assertTrue(hid.Close());
                long closed = System.nanoTime();
                long readDone = read.get(5, TimeUnit.SECONDS);
                long writeDone = write.get(5, TimeUnit.SECONDS);
                long latest = Math.max(Math.max(closed, readDone), writeDone) - closeAt;
                slowestMs = Math.max(slowestMs, ms(latest));
                assertWithin(ms(latest), PROMPT_MS, at + ": done " + ms(latest) + " ms after Close");
                scanner.received(0);  // what the writes sent

                // No stale state: the next report after the reopen is the one read.
                assertTrue(hid.Open(), at);
                char marker = (char) ('a' + cycle % 26);
                scanner.send(2, marker);
                assertArrayEquals(new char[] {0, 2, marker}, hid.read(), at);
                assertTrue(hid.write(new char[] {marker}), at);
                byte[] sent = scanner.received(2000);
                assertNotNull(sent, at);
                assertTrue(sent.length >= 65 && sent[sent.length - 64] == marker, at);
            }
            System.out.println("slowest Close over " + CYCLES + " cycles: " + slowestMs + " ms");
        } finally {
            callers.shutdownNow();
            hid.Close();
            scanner.unplug();
        }
    }

    /** A reader that gives up and the application close at once, while a read and a write run. */
    @Test
    void twoClosesAtOnceBothReturnTrueAndTheLinkReopens() throws Exception {
        MockBed.Device scanner = MockBed.plugScanner(81, MockBed.VENDOR, MockBed.SCANNER);
        ExecutorService callers = Executors.newFixedThreadPool(3);
        try {
            for (int cycle = 0; cycle < 100; cycle++) {
                String at = "cycle " + cycle;
                assertTrue(hid.Open(), at);
                Future<char[]> read = callers.submit(hid::read);
                Future<Boolean> write = callers.submit(() -> hid.write(new char[] {'w'}));
                LockSupport.parkNanos(cycle % 10 * 200_000L);
                Future<Boolean> otherClose = callers.submit(hid::Close);
                assertTrue(hid.Close(), at);
                assertTrue(otherClose.get(5, TimeUnit.SECONDS), at);
                assertNull(read.get(5, TimeUnit.SECONDS), at);
                write.get(5, TimeUnit.SECONDS);
                scanner.received(0);
            }
            assertTrue(hid.Open());
            scanner.send(2, 'z');
            assertArrayEquals(new char[] {0, 2, 'z'}, hid.read());
        } finally {
            callers.shutdownNow();
            hid.Close();
            scanner.unplug();
        }
    }
}
