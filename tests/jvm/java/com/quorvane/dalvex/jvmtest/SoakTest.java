package com.quorvane.dalvex.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.dalvex.mock.MockBed;
import com.quorvane.javapos.usb.TavroHIDOper;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * Open, read, write and Close over and over on a virtual scanner: the files the process holds
 * stay the same and its resident memory stays within a bound. DALVEX_SOAK_CYCLES sets the number
 * of cycles (scripts/soak.sh runs 100,000); the VM runs with a fixed, pre-touched heap, so what
 * grows is native memory.
 */
class SoakTest {
    static final int CYCLES = Integer.parseInt(System.getenv().getOrDefault("DALVEX_SOAK_CYCLES", "2000"));
    // Resident memory may settle (code compiled, arenas warmed) but not grow with the cycles.
    static final long RSS_BOUND_KIB = 4 * 1024;
    static final boolean CHECK_MEMORY = Boolean.parseBoolean(System.getProperty("dalvex.soak.checkMemory", "true"));

    private final TavroHIDOper hid = new TavroHIDOper();

    /** Files and devices the process holds; umockdev's own sockets and event fds are not counted. */
    static List<String> openFiles() {
        try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
            return fds.map(fd -> {
                        try {
                            return Files.readSymbolicLink(fd).toString();
                        } catch (IOException e) {
                            return null;  // the listing's own descriptor, closed by now
                        }
                    })
                    .filter(target -> target != null && !target.startsWith("socket:")
                            && !target.startsWith("anon_inode:"))
                    .sorted()
                    .collect(Collectors.toList());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static long residentKib() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        throw new IllegalStateException("no VmRSS");
    }

    private void cycle(MockBed.Device scanner, int n) {
        assertTrue(hid.Open(), "Open in cycle " + n);
        scanner.send(3, 'a' + n % 26, n & 0x7F, n >> 7 & 0x7F);
        assertArrayEquals(new char[] {0, 3, (char) ('a' + n % 26), (char) (n & 0x7F)}, hid.read(),
                "read in cycle " + n);
        assertTrue(hid.write(new char[] {'O', 'K'}), "write in cycle " + n);
        byte[] sent = scanner.received(2000, 65);
        assertEquals(65, sent.length, "report taken in cycle " + n);
        assertEquals('K', sent[2]);
        assertTrue(hid.Close());
    }

    @Test
    void openReadWriteCloseCyclesKeepFilesAndMemoryFlat() {
        MockBed.begin();
        MockBed.Device scanner = MockBed.plugScanner(90, MockBed.VENDOR, MockBed.SCANNER);
        try {
            int warmUp = Math.max(500, CYCLES / 10);
            for (int n = 0; n < warmUp; n++) cycle(scanner, n);
            List<String> files = openFiles();
            long rssStart = residentKib();
            long rssPeak = rssStart;
            long started = System.nanoTime();
            for (int n = 0; n < CYCLES; n++) {
                cycle(scanner, n);
                if (n % 1000 == 999) {
                    rssPeak = Math.max(rssPeak, residentKib());
                    assertEquals(files, openFiles(), "files held after " + (n + 1) + " cycles");
                }
            }
            long rssEnd = residentKib();
            double seconds = (System.nanoTime() - started) / 1e9;
            System.out.printf("soak: %d cycles in %.1f s; files %d; RSS %d KiB after warm-up, "
                            + "%d KiB peak, %d KiB at the end%n",
                    CYCLES, seconds, files.size(), rssStart, Math.max(rssPeak, rssEnd), rssEnd);
            assertEquals(files, openFiles(), "files held at the end");
            assertTrue(!CHECK_MEMORY || Math.max(rssPeak, rssEnd) - rssStart <= RSS_BOUND_KIB,
                    "resident memory grew from " + rssStart + " to " + Math.max(rssPeak, rssEnd) + " KiB");
        } finally {
            hid.Close();
            scanner.unplug();
        }
    }
}
