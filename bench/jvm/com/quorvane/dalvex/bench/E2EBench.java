package com.quorvane.dalvex.bench;

import com.quorvane.javapos.usb.TavroHIDOper;
import java.util.Arrays;
import java.util.concurrent.locks.LockSupport;

/**
 * read() and write() of the library in this VM on a virtual node, against the floor on the same
 * kind of node, run alternately; prints one table row per figure: median per round of each side
 * and the median of the per-round ratios.
 */
public final class E2EBench {
    private static final int NODE = 200;
    private static final int SCANNER = 0x4A00;
    private static final int IN_BYTES = 64;   // the node gives 64-byte reports
    private static final int OUT_BYTES = 63;  // 64 bytes leave with the id byte
    private static final int REPORT = IN_BYTES + 1;
    private static final int LAST = 16;       // raw mode: 17 chars per message
    private static final int BATCH = 50;      // 3,200 bytes: a PTY holds under 4 KiB unread
    private static final int ROUNDS = 9;

    private static final TavroHIDOper hid = new TavroHIDOper();

    public static void main(String[] args) throws Exception {
        int vendor = Integer.decode(System.getProperty("dalvex.vendor", "0xFFF1"));
        int readsPerRound = Integer.parseInt(System.getProperty("bench.reads", "3000"));
        int latencySamples = Integer.parseInt(System.getProperty("bench.latency", "250"));
        int writesPerRound = Integer.parseInt(System.getProperty("bench.writes", "3000"));
        check(BenchBed.begin(), "the virtual bed needs umockdev's preload");
        check(BenchBed.plug(NODE, vendor, SCANNER, IN_BYTES, OUT_BYTES), "plug");
        check(hid.Open(), "Open");
        hid.SetMode(false);
        int floorIn = BenchBed.openNode(NODE, false);
        int floorOut = BenchBed.openNode(NODE, true);
        check(floorIn >= 0 && floorOut >= 0, "floor nodes");
        try {
            readThroughput(floorIn, readsPerRound / 5); // warm-up: the JIT and the caches
            readThroughput(floorIn, readsPerRound);
            latency(floorIn, latencySamples);
            write(floorOut, writesPerRound / 5);
            write(floorOut, writesPerRound);
        } finally {
            hid.Close();
            BenchBed.closeNode(floorIn);
            BenchBed.closeNode(floorOut);
            BenchBed.unplug(NODE);
        }
    }

    private static boolean warm = true;

    private static void readThroughput(int fd, int perRound) {
        byte[] report = new byte[IN_BYTES];
        report[0] = LAST;
        Arrays.fill(report, 1, IN_BYTES, (byte) 0x41);
        int batches = Math.max(1, perRound / BATCH);
        double[] java = new double[ROUNDS], jni = new double[ROUNDS], c = new double[ROUNDS];
        for (int round = 0; round < ROUNDS; ++round) {
            long tJava = 0, tJni = 0, tC = 0;
            for (int b = 0; b < batches; ++b) {
                fill(fd, report);
                long start = System.nanoTime();
                for (int i = 0; i < BATCH; ++i) check(hid.read() != null, "read");
                tJava += System.nanoTime() - start;

                fill(fd, report);
                start = System.nanoTime();
                for (int i = 0; i < BATCH; ++i) check(BenchBed.floorRead(fd, REPORT) != null, "floorRead");
                tJni += System.nanoTime() - start;

                fill(fd, report);
                start = System.nanoTime();
                check(BenchBed.floorReadLoop(fd, REPORT, BATCH) == BATCH, "floorReadLoop");
                tC += System.nanoTime() - start;
            }
            double reports = (double) batches * BATCH;
            java[round] = tJava / reports;
            jni[round] = tJni / reports;
            c[round] = tC / reports;
        }
        if (warm) {
            warm = false;
            return;
        }
        int total = batches * BATCH * ROUNDS;
        row("read(), raw mode, per report [" + total + " reports each]", "ns", java, c);
        row("read() against a minimal JNI method", "ns", java, jni);
    }

    // The node pre-filled with one batch, all of it readable before the clock starts.
    private static void fill(int fd, byte[] report) {
        check(BenchBed.feed(NODE, report, BATCH), "feed");
        long deadline = System.nanoTime() + 5_000_000_000L;
        while (BenchBed.pending(fd) < BATCH * IN_BYTES) {
            check(System.nanoTime() < deadline, "the batch never became readable");
            Thread.onSpinWait();
        }
    }

    private static void latency(int fd, int samplesPerRound) throws Exception {
        // Short rounds, so that both sides meet the machine's other load alike.
        int rounds = Math.max(4 * ROUNDS, (5000 + samplesPerRound - 1) / samplesPerRound);
        long[] java = new long[rounds * samplesPerRound];
        long[] c = new long[rounds * samplesPerRound];
        for (int round = 0; round < rounds; ++round) {
            Thread feeder = feeder(samplesPerRound);
            feeder.start();
            for (int i = 0, misses = 0; i < samplesPerRound; ++i) {
                char[] message = hid.read();
                long now = System.nanoTime();
                if (message == null && ++misses < 100) { // a feeder held up past the wait
                    --i;
                    continue;
                }
                check(message != null && message.length == LAST + 1, "read");
                java[round * samplesPerRound + i] = now - stamp(message);
            }
            feeder.join();
            feeder = feeder(samplesPerRound);
            feeder.start();
            long[] out = new long[samplesPerRound];
            check(BenchBed.floorLatencyLoop(fd, REPORT, out) == samplesPerRound, "floorLatencyLoop");
            System.arraycopy(out, 0, c, round * samplesPerRound, samplesPerRound);
            feeder.join();
        }
        Arrays.sort(java);
        Arrays.sort(c);
        String n = " [" + java.length + " samples each]";
        row("latency p50, report written to read() returning" + n, "us",
            java[java.length / 2] / 1000.0, c[c.length / 2] / 1000.0);
        row("latency p99" + n, "us", java[java.length * 99 / 100] / 1000.0,
            c[c.length * 99 / 100] / 1000.0);
    }

    // Stamped reports at about 2 kHz, so that each is read before the next arrives.
    private static Thread feeder(int count) {
        return new Thread(() -> {
            for (int i = 0; i < count; ++i) {
                LockSupport.parkNanos(500_000);
                check(BenchBed.feedStamped(NODE, IN_BYTES, LAST), "feedStamped");
            }
        });
    }

    // The stamp in message chars 2 to 9: node bytes 1 to 8, little-endian, each widened.
    private static long stamp(char[] message) {
        long stamp = 0;
        for (int i = 7; i >= 0; --i) stamp = (stamp << 8) | (message[2 + i] & 0xFF);
        return stamp;
    }

    private static void write(int fd, int perRound) {
        char[] payload = {'O', 'K'};
        double[] java = new double[ROUNDS], c = new double[ROUNDS];
        BenchBed.startDrain(NODE);
        try {
            for (int round = 0; round < ROUNDS; ++round) {
                long start = System.nanoTime();
                for (int i = 0; i < perRound; ++i) check(hid.write(payload), "write");
                java[round] = (double) (System.nanoTime() - start) / perRound;
                start = System.nanoTime();
                check(BenchBed.floorWriteLoop(fd, OUT_BYTES + 1, perRound) == perRound, "floorWriteLoop");
                c[round] = (double) (System.nanoTime() - start) / perRound;
            }
        } finally {
            BenchBed.stopDrain();
        }
        if (perRound < 1000) return; // warm-up
        row("write(), per report [" + perRound * ROUNDS + " reports each]", "ns", java, c);
    }

    private static void row(String figure, String unit, double[] ours, double[] floor) {
        double[] ratios = new double[ours.length];
        for (int i = 0; i < ours.length; ++i) ratios[i] = ours[i] / floor[i];
        System.out.printf("| %s | %.1f %s | %.1f %s | %.2fx |%n", figure, median(ours), unit,
                          median(floor), unit, median(ratios));
    }

    private static void row(String figure, String unit, double ours, double floor) {
        System.out.printf("| %s | %.1f %s | %.1f %s | %.2fx |%n", figure, ours, unit, floor, unit,
                          ours / floor);
    }

    private static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    private static void check(boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what + " failed");
    }
}
