// Dalvex.dll called the way a VM calls it, on a host where no scanner or scale is attached.
// Usage: dalvex_dll_test <path of Dalvex.dll>
#include <jni.h>
#include <windows.h>

#include "check.h"
#include "dalvex_exports.h"
#include "dll_loading.h"
#include "fake_jni.h"

namespace {

using dlltest::Control;
using dlltest::Dalvex;

// The rows run in order on one loaded DLL. Both opens have failed by the time Close is called, and
// it must still answer JNI_TRUE, the second time as well.
void ControlWithoutDevice(const Dalvex& dll, fakejni::Environment& vm) {
    check::Case("control methods without a device");
    struct Row {
        const char* name;
        Control method;
        jboolean expected;
    };
    const Row rows[] = {
        {"IsDeviceExist", dll.isDeviceExist, JNI_FALSE},
        {"Open", dll.open, JNI_FALSE},
        {"OpenScale", dll.openScale, JNI_FALSE},
        {"Close", dll.close, JNI_TRUE},
        {"Close again", dll.close, JNI_TRUE},
    };
    for (const Row& row : rows) {
        // Replaces the case set above, so that a failed check prints the method of its row.
        check::Case(row.name);
        CHECK(row.method(vm.env(), nullptr) == row.expected);
    }
}

void ModeIsAnswered(const Dalvex& dll, fakejni::Environment& vm) {
    check::Case("SetMode answers the mode it stored");
    const struct {
        jboolean argument;
        // A jboolean is a byte, so a caller can pass 2. The answer must be exactly JNI_TRUE, not
        // the 2 handed back.
        jboolean expected;
    } rows[] = {{JNI_TRUE, JNI_TRUE}, {JNI_FALSE, JNI_FALSE}, {2, JNI_TRUE}, {0, JNI_FALSE}};
    for (const auto& row : rows)
        CHECK(dll.setMode(vm.env(), nullptr, row.argument) == row.expected);
}

void DataWithoutDevice(const Dalvex& dll, fakejni::Environment& vm) {
    check::Case("read and write without a device");
    CHECK(dll.open(vm.env(), nullptr) == JNI_FALSE);
    CHECK(dll.read(vm.env(), nullptr) == nullptr);
    // Counted before the rows below create arrays through the same vm.
    CHECK(vm.newCharArrayCalls() == 0);

    // Lengths 2, 0, 255 and 256, then a null array: with no device, each must give JNI_FALSE.
    const jcharArray rows[] = {
        vm.NewCharArray(u"AB"),
        vm.NewCharArray(u""),
        vm.NewCharArray(std::u16string(255, u'x')),
        vm.NewCharArray(std::u16string(256, u'x')),
        nullptr,
    };
    for (jcharArray data : rows) CHECK(dll.write(vm.env(), nullptr, data) == JNI_FALSE);
    CHECK(dll.close(vm.env(), nullptr) == JNI_TRUE);
    CHECK(vm.misuses() == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: dalvex_dll_test <Dalvex.dll>\n");
        return 2;
    }
    check::Case("loading");
    const HMODULE module = LoadLibraryA(dlltest::WindowsPath(argv[1]).c_str());
    Dalvex dll{};
    // CHECK returns its condition, so Bind runs only on a loaded module and the cases run only
    // when all seven pointers are set.
    if (CHECK(module != nullptr) && CHECK(Bind(module, dll))) {
        fakejni::Environment vm;
        ControlWithoutDevice(dll, vm);
        ModeIsAnswered(dll, vm);
        DataWithoutDevice(dll, vm);
    }
    // Also reached when Bind failed. The pointers in dll are dead after this.
    if (module != nullptr) CHECK(FreeLibrary(module));
    return check::Summary();
}
