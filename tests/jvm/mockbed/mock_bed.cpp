// Virtual hidraw devices for tests and the demo, over libumockdev. A process that loads this
// library must run under umockdev's preload (umockdev-wrapper), which then shows the virtual
// sysfs tree and device nodes to every file access of the process, the VM's included.
//
// Each device node is a raw PTY of our own: the device side (master) is written one report per
// write and read for what the host wrote; closing it hangs up the host side, as an unplug does.
#include <fcntl.h>
#include <jni.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct VirtualDevice {
    std::string hidPath;
    std::string rawPath;
    std::string node;
    int master = -1;
    int slave = -1;
};

UMockdevTestbed* bed = nullptr;
std::map<int, VirtualDevice> devices;  // by hidraw number

std::string TakeString(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

bool OpenRawPty(VirtualDevice& device, std::string& slaveName) {
    char name[128];
    if (openpty(&device.master, &device.slave, name, nullptr, nullptr) != 0) return false;
    termios settings{};
    tcgetattr(device.slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(device.slave, TCSANOW, &settings);
    fcntl(device.master, F_SETFD, FD_CLOEXEC);
    fcntl(device.slave, F_SETFD, FD_CLOEXEC);
    slaveName = name;
    return true;
}

void CloseFds(VirtualDevice& device) {
    if (device.master >= 0) close(device.master);
    if (device.slave >= 0) close(device.slave);
    device.master = device.slave = -1;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_start(JNIEnv*, jclass) {
    if (bed == nullptr) bed = umockdev_testbed_new();
    return bed != nullptr && umockdev_in_mock_environment() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_plug(JNIEnv* env, jclass,
                                                                      jint number, jint vendor,
                                                                      jint product,
                                                                      jbyteArray descriptor) {
    if (bed == nullptr || devices.count(number) != 0 || descriptor == nullptr) return JNI_FALSE;
    VirtualDevice device;
    std::string slaveName;
    if (!OpenRawPty(device, slaveName)) return JNI_FALSE;

    char hidName[64], hidId[64], rawName[32];
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", vendor & 0xFFFF, product & 0xFFFF,
                  number + 1);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", vendor & 0xFFFF, product & 0xFFFF);
    std::snprintf(rawName, sizeof rawName, "hidraw%d", static_cast<int>(number));
    device.hidPath = TakeString(umockdev_testbed_add_device(bed, "hid", hidName, nullptr, nullptr,
                                                            "HID_ID", hidId, nullptr));
    const jsize size = env->GetArrayLength(descriptor);
    std::vector<guint8> bytes(static_cast<std::size_t>(size));
    env->GetByteArrayRegion(descriptor, 0, size, reinterpret_cast<jbyte*>(bytes.data()));
    umockdev_testbed_set_attribute_binary(bed, device.hidPath.c_str(), "report_descriptor",
                                          bytes.data(), size);
    device.rawPath = TakeString(umockdev_testbed_add_device(
        bed, "hidraw", rawName, device.hidPath.c_str(), nullptr, "DEVNAME", rawName, nullptr));
    umockdev_testbed_set_attribute_link(bed, device.rawPath.c_str(), "device", "..");

    const std::string devDir = TakeString(umockdev_testbed_get_root_dir(bed)) + "/dev";
    mkdir(devDir.c_str(), 0755);
    device.node = devDir + "/" + rawName;
    unlink(device.node.c_str());
    if (symlink(slaveName.c_str(), device.node.c_str()) != 0) {
        CloseFds(device);
        return JNI_FALSE;
    }
    devices[number] = device;
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_quorvane_dalvex_mock_MockBed_unplug(JNIEnv*, jclass, jint number) {
    auto it = devices.find(number);
    if (bed == nullptr || it == devices.end()) return;
    VirtualDevice& device = it->second;
    umockdev_testbed_remove_device(bed, device.rawPath.c_str());
    umockdev_testbed_remove_device(bed, device.hidPath.c_str());
    unlink(device.node.c_str());
    CloseFds(device);
    devices.erase(it);
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_dalvex_mock_MockBed_feed(JNIEnv* env, jclass,
                                                                      jint number,
                                                                      jbyteArray report) {
    auto it = devices.find(number);
    if (it == devices.end() || report == nullptr) return JNI_FALSE;
    const jsize size = env->GetArrayLength(report);
    std::vector<jbyte> bytes(static_cast<std::size_t>(size));
    env->GetByteArrayRegion(report, 0, size, bytes.data());
    return write(it->second.master, bytes.data(), bytes.size()) == size ? JNI_TRUE : JNI_FALSE;
}

// What the host wrote to the device since the last take, waiting up to `waitMs` for the first
// byte; null when nothing came.
JNIEXPORT jbyteArray JNICALL Java_com_quorvane_dalvex_mock_MockBed_take(JNIEnv* env, jclass,
                                                                        jint number, jint waitMs) {
    auto it = devices.find(number);
    if (it == devices.end()) return nullptr;
    std::vector<jbyte> bytes;
    pollfd entry{it->second.master, POLLIN, 0};
    int wait = waitMs;
    while (poll(&entry, 1, wait) == 1 && (entry.revents & POLLIN) != 0) {
        jbyte chunk[512];
        const ssize_t n = read(it->second.master, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        wait = 20;  // the rest of a report already written
    }
    if (bytes.empty()) return nullptr;
    jbyteArray result = env->NewByteArray(static_cast<jsize>(bytes.size()));
    if (result != nullptr) {
        env->SetByteArrayRegion(result, 0, static_cast<jsize>(bytes.size()), bytes.data());
    }
    return result;
}

}  // extern "C"
