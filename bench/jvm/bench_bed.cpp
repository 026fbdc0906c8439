// The native side of the end-to-end benchmark: virtual hidraw devices to read from and write
// to, and the floor every library with this API pays, as a minimal JNI method and as plain C
// loops on the same kind of node.
#include <fcntl.h>
#include <jni.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "virtual_hidraw.h"

namespace {

using dalvex::testing::Bytes;

constexpr int kMaxReport = 256;

std::int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// One report of an unnumbered device, as the node gives it: no id byte in front.
bool ReadReport(int fd, std::uint8_t* report, int length) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 500);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1 || (entry.revents & POLLIN) == 0) return false;
        const ssize_t n = ::read(fd, report, static_cast<std::size_t>(length));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return n > 0;
    }
}

bool WriteReport(int fd, const std::uint8_t* report, int length) {
    for (;;) {
        const ssize_t n = ::write(fd, report, static_cast<std::size_t>(length));
        if (n == length) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 || errno != EAGAIN) return false;
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 6000) != 1) return false;
    }
}

std::atomic<bool> draining{false};
std::thread drainer;

}  // namespace

extern "C" {

#define BED(name) Java_com_quorvane_dalvex_bench_BenchBed_##name

JNIEXPORT jboolean JNICALL BED(begin)(JNIEnv*, jclass) {
    return dalvex::testing::StartVirtualBed() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL BED(plug)(JNIEnv*, jclass, jint number, jint vendor, jint usage, jint in,
                                     jint out) {
    const Bytes descriptor =
        dalvex::testing::Collection(static_cast<std::uint16_t>(usage), 0,
                                    static_cast<std::uint8_t>(in), static_cast<std::uint8_t>(out));
    return dalvex::testing::PlugHidraw(number, static_cast<std::uint16_t>(vendor), 1, descriptor)
               ? JNI_TRUE
               : JNI_FALSE;
}

JNIEXPORT void JNICALL BED(unplug)(JNIEnv*, jclass, jint number) {
    dalvex::testing::UnplugHidraw(number);
}

// Sends `count` copies of one report, each in one write, as the device would.
JNIEXPORT jboolean JNICALL BED(feed)(JNIEnv* env, jclass, jint number, jbyteArray report,
                                     jint count) {
    Bytes bytes(static_cast<std::size_t>(env->GetArrayLength(report)));
    env->GetByteArrayRegion(report, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    for (jint i = 0; i < count; ++i) {
        if (!dalvex::testing::FeedReport(number, bytes)) return JNI_FALSE;
    }
    return JNI_TRUE;
}

// Sends one report of `length` bytes whose bytes 1 to 8 hold the monotonic time of the write.
JNIEXPORT jboolean JNICALL BED(feedStamped)(JNIEnv*, jclass, jint number, jint length, jint last) {
    Bytes report(static_cast<std::size_t>(length), 0x5A);
    report[0] = static_cast<std::uint8_t>(last);
    const std::int64_t now = Now();
    std::memcpy(report.data() + 1, &now, sizeof now);
    return dalvex::testing::FeedReport(number, report) ? JNI_TRUE : JNI_FALSE;
}

// The host writes go somewhere: a thread takes them off the node so no writer waits.
JNIEXPORT void JNICALL BED(startDrain)(JNIEnv*, jclass, jint number) {
    draining = true;
    drainer = std::thread([number] {
        while (draining) dalvex::testing::TakeWritten(number, 5);
    });
}

JNIEXPORT void JNICALL BED(stopDrain)(JNIEnv*, jclass) {
    draining = false;
    if (drainer.joinable()) drainer.join();
}

JNIEXPORT jint JNICALL BED(openNode)(JNIEnv*, jclass, jint number, jboolean write) {
    char path[64];
    std::snprintf(path, sizeof path, "/dev/hidraw%d", static_cast<int>(number));
    const int mode = write ? O_WRONLY : O_RDONLY;
    return ::open(path, mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

JNIEXPORT void JNICALL BED(closeNode)(JNIEnv*, jclass, jint fd) {
    ::close(fd);
}

// Bytes readable on the node now; straight to the kernel, past umockdev's ioctl emulation.
JNIEXPORT jint JNICALL BED(pending)(JNIEnv*, jclass, jint fd) {
    int bytes = 0;
    return ::syscall(SYS_ioctl, fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The minimal JNI method: poll and read one report, and hand back bytes 0 to L of it (the id
// byte 0 in front) as sign-widened chars, as read() does in raw mode.
JNIEXPORT jcharArray JNICALL BED(floorRead)(JNIEnv* env, jclass, jint fd, jint length) {
    std::uint8_t report[kMaxReport] = {};
    if (length < 2 || length > kMaxReport || !ReadReport(fd, report + 1, length - 1)) {
        return nullptr;
    }
    const int count = static_cast<std::int8_t>(report[1]) + 1;
    if (count < 0) return nullptr;
    jchar chars[kMaxReport];
    for (int i = 0; i < count; ++i) {
        chars[i] =
            static_cast<jchar>(static_cast<std::int16_t>(static_cast<std::int8_t>(report[i])));
    }
    jcharArray result = env->NewCharArray(count);
    if (result != nullptr) env->SetCharArrayRegion(result, 0, count, chars);
    return result;
}

// The bare C loop: `count` reports by poll and read; answers how many arrived.
JNIEXPORT jint JNICALL BED(floorReadLoop)(JNIEnv*, jclass, jint fd, jint length, jint count) {
    std::uint8_t report[kMaxReport];
    jint read = 0;
    while (read < count && ReadReport(fd, report, length - 1)) ++read;
    return read;
}

// The bare C loop of the latency figure: for each stamped report, the time from its write to
// the return of its read, in nanoseconds.
JNIEXPORT jint JNICALL BED(floorLatencyLoop)(JNIEnv* env, jclass, jint fd, jint length,
                                             jlongArray latencies) {
    const jsize count = env->GetArrayLength(latencies);
    jlong* out = env->GetLongArrayElements(latencies, nullptr);
    std::uint8_t report[kMaxReport];
    jsize taken = 0;
    int misses = 0;
    while (taken < count) {
        if (!ReadReport(fd, report, length - 1)) {
            if (++misses == 100) break;  // a feeder held up past the wait, but not for ever
            continue;
        }
        const std::int64_t now = Now();
        std::int64_t stamp = 0;
        std::memcpy(&stamp, report + 1, sizeof stamp);
        out[taken++] = now - stamp;
    }
    env->ReleaseLongArrayElements(latencies, out, 0);
    return taken;
}

// The bare C write loop: `count` reports of `length` bytes, report id 0 first.
JNIEXPORT jint JNICALL BED(floorWriteLoop)(JNIEnv*, jclass, jint fd, jint length, jint count) {
    std::uint8_t report[kMaxReport] = {0, 'O', 'K'};
    jint written = 0;
    while (written < count && WriteReport(fd, report, length)) ++written;
    return written;
}

}  // extern "C"
