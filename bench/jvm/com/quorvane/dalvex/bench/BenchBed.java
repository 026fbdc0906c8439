package com.quorvane.dalvex.bench;

/** Virtual hidraw devices and the floor of read and write: plain C loops and a minimal JNI method. */
final class BenchBed {
    static {
        System.loadLibrary("dalvex_benchbed");
    }

    private BenchBed() {}

    static native boolean begin();

    static native boolean plug(int number, int vendor, int usage, int inBytes, int outBytes);

    static native void unplug(int number);

    static native boolean feed(int number, byte[] report, int count);

    static native boolean feedStamped(int number, int length, int last);

    static native void startDrain(int number);

    static native void stopDrain();

    static native int openNode(int number, boolean write);

    static native void closeNode(int fd);

    static native int pending(int fd);

    static native char[] floorRead(int fd, int length);

    static native int floorReadLoop(int fd, int length, int count);

    static native int floorLatencyLoop(int fd, int length, long[] latencies);

    static native int floorWriteLoop(int fd, int length, int count);
}
