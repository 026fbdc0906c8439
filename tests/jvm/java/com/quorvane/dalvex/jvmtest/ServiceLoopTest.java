package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.quorvane.dalvex.mock.MockBed;
import example.ScannerService;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** The service loop of docs/service-developer.md across an unplug and a replug of a virtual scanner. */
class ServiceLoopTest extends OnTheMockBed {
    private static final int NODE = 95;

    /** Sends a report carrying `marker` until the service hands it on; older messages are skipped. */
    private static char[] sendUntilRead(MockBed.Device scanner, char marker,
                                        BlockingQueue<char[]> messages) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
        while (System.nanoTime() < deadline) {
            scanner.send(2, marker);
            for (char[] m = messages.poll(300, TimeUnit.MILLISECONDS); m != null;
                 m = messages.poll()) {
                if (m.length == 3 && m[2] == marker) return m;
            }
        }
        return null;
    }

    private static Thread reader() {
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.getName().equals("scanner")) return thread;
        }
        return null;
    }

    @Test
    void theLoopReadsAcrossAnUnplugAndAReplugWithoutSpinningAndStopsAtOnce() throws Exception {
        MockBed.Device scanner = MockBed.plugScanner(NODE, MockBed.VENDOR, MockBed.SCANNER);
        BlockingQueue<char[]> messages = new LinkedBlockingQueue<>();
        ScannerService service = new ScannerService(messages::add);
        service.start();
        Thread reader = reader();
        try {
            assertNotNull(reader);
            assertArrayEquals(new char[] {0, 2, 'a'}, sendUntilRead(scanner, 'a', messages));

            scanner.unplug();
            // Away: the loop closes and looks for the scanner at its pace, costing no core.
            ThreadMXBean threads = ManagementFactory.getThreadMXBean();
            Thread.sleep(300);
            long cpuBefore = threads.getThreadCpuTime(reader.getId());
            Thread.sleep(2000);
            long cpuMs = (threads.getThreadCpuTime(reader.getId()) - cpuBefore) / 1_000_000;
            assertWithin(cpuMs, 400, "the reader used " + cpuMs + " ms of CPU in 2 s away");

            scanner = MockBed.plugScanner(NODE, MockBed.VENDOR, MockBed.SCANNER);
            assertArrayEquals(new char[] {0, 2, 'b'}, sendUntilRead(scanner, 'b', messages));
        } finally {
            long start = System.nanoTime();
            service.stop();
            long stopMs = (System.nanoTime() - start) / 1_000_000;
            assertWithin(stopMs, 250, "stop took " + stopMs + " ms");
            assertFalse(reader != null && reader.isAlive());
            scanner.unplug();
        }
    }
}
