// The Windows side of the Wine HID group: calls Dalvex.dll, as a VM does, against the virtual
// devices that winehid_driver made and drives.
// Usage: winehid_harness <Dalvex.dll> <dalvex-devices.exe> <scenario>
#include <jni.h>
#include <windows.h>
// clang-format off
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../check.h"
#include "../dalvex_exports.h"
#include "../dll_loading.h"
#include "fake_jni.h"
#include "figures_table.h"
#include "scenarios.h"

namespace {

using dlltest::Dalvex;

// Bounds on durations hold on a machine of ordinary speed; under an emulated CPU (the test
// guest's build, WINEHID_UNTIMED) they are printed, not checked.
#ifdef WINEHID_UNTIMED
#define CHECK_TIME(condition) \
    std::printf("timing %s: %s\n", (condition) ? "kept" : "missed", #condition)
#else
#define CHECK_TIME(condition) CHECK(condition)
#endif

struct Context {
    Dalvex dll;
    fakejni::Environment vm;

    bool Open() { return dll.open(vm.env(), nullptr) == JNI_TRUE; }
    bool OpenScale() { return dll.openScale(vm.env(), nullptr) == JNI_TRUE; }
    bool Exists() { return dll.isDeviceExist(vm.env(), nullptr) == JNI_TRUE; }
    void Close() { dll.close(vm.env(), nullptr); }
    void PacketMode(bool on) { dll.setMode(vm.env(), nullptr, on ? JNI_TRUE : JNI_FALSE); }
    bool Write(const std::u16string& chars) {
        return dll.write(vm.env(), nullptr, vm.NewCharArray(chars)) == JNI_TRUE;
    }
    // The message, or "null" when read returns null.
    std::u16string Read(bool& isNull) {
        const jcharArray message = dll.read(vm.env(), nullptr);
        isNull = message == nullptr;
        return vm.Chars(message);
    }
    // The message of a report just fed. Under an emulated CPU the report can cross Wine's HID
    // stack later than the read wait: there a few more reads may take it, and the delay is told.
    std::u16string ReadFed() {
        bool isNull = true;
        std::u16string message = Read(isNull);
#ifdef WINEHID_UNTIMED
        const bool prompt = !isNull;
        for (int i = 0; i < 4 && isNull; ++i) message = Read(isNull);
        CHECK_TIME(prompt);
#endif
        return message;
    }
};

// One request to the driver and its one-line answer.
std::string Ask(const std::string& request) {
    std::printf("@%s\n", request.c_str());
    std::fflush(stdout);
    char line[4096] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) return "";
    std::string answer = line;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
}

std::string Hex(std::initializer_list<int> bytes) {
    std::string hex;
    char pair[3];
    for (int byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte & 0xFF);
        hex += pair;
    }
    return hex;
}

// One whole input report, as a device sends it: the data bytes given, zeros after them.
bool Feed(int device, std::initializer_list<int> data) {
    std::string hex = Hex(data);
    while (hex.size() < 2 * winehid::kReportData) hex += "00";
    return Ask("feed " + std::to_string(device) + " " + hex) == "ok";
}

// The output report as the device receives it: the report id 0, then the payload, zeros after.
std::string Sent(std::initializer_list<int> payload) {
    std::string hex = Hex({0});
    for (int byte : payload) hex += Hex({byte});
    while (hex.size() < 2 * winehid::kReportLength) hex += "00";
    return hex;
}

std::string Written(int device) {
    return Ask("written " + std::to_string(device));
}

// Visits every HID interface of a virtual device (ours or the foreign vendor's) with its path and
// vendor; Wine's own keyboard and mouse are HID interfaces too. False when nothing can be listed.
bool ForEachDeviceInterface(const std::function<void(const char*, USHORT)>& visit) {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data); ++index) {
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char space[1024];
        } block{};
        block.detail.cbSize = sizeof block.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, &block.detail, sizeof block, nullptr,
                                              nullptr))
            continue;
        HANDLE query = CreateFileA(block.detail.DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        if (query == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const bool known = HidD_GetAttributes(query, &attributes) != FALSE;
        CloseHandle(query);
        if (known && (attributes.VendorID == winehid::kVendor ||
                      attributes.VendorID == winehid::kForeignVendor))
            visit(block.detail.DevicePath, attributes.VendorID);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

int InterfaceCount() {
    int count = 0;
    return ForEachDeviceInterface([&count](const char*, USHORT) { ++count; }) ? count : -1;
}

// The interface of our first device, as Open would take it; empty when there is none.
std::string OurInterfacePath() {
    std::string path;
    ForEachDeviceInterface([&path](const char* found, USHORT vendor) {
        if (path.empty() && vendor == winehid::kVendor) path = found;
    });
    return path;
}

// Wine now and then drops a report that a real device sends just after the last handle to it
// closed and a new one opened: in the test guest, bare CloseHandle/CreateFile/ReadFile cycles lost
// 2 to 10 reports of 40, and none while another handle stayed open. A scenario that closes and
// reopens holds such a handle of its own throughout, as another part of a service might, so that
// what it checks is the library's.
class HeldOpen {
public:
    HeldOpen()
        : handle_(CreateFileA(OurInterfacePath().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~HeldOpen() {
        if (valid()) CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Wine announces devices a moment after the server starts or the driver plugs them, and takes
// them away a moment after an unplug.
bool AwaitInterfaces(int count, bool orMore = false) {
    for (int i = 0; i < 300; ++i) {
        const int now = InterfaceCount();
        if (now == count || (orMore && now > count)) return true;
        Sleep(50);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Scenarios

void ScannerB(Context& c) {
    CHECK(c.Exists());
    CHECK(!c.OpenScale());
    CHECK(c.Open());
    CHECK(c.Write(u"b"));
    CHECK(Written(0) == Sent({'b'}));
    c.Close();
}

void PrefersA(Context& c) {
    // hidraw0 holds 0x4B00, hidraw1 0x4A00: the write shows which one was opened.
    CHECK(c.Exists());
    CHECK(c.Open());
    CHECK(c.Write(u"a"));
    CHECK(Written(1) == Sent({'a'}));
    CHECK(Written(0).empty());
    c.Close();
}

void Scale(Context& c) {
    CHECK(!c.Exists());
    CHECK(!c.Open());
    CHECK(c.OpenScale());
    CHECK(c.Write(u"w"));
    CHECK(Written(0) == Sent({'w'}));
    c.Close();
}

void ForeignVendor(Context& c) {
    CHECK(!c.Exists());
    CHECK(!c.Open());
    CHECK(!c.OpenScale());
}

void TwoCollections(Context& c) {
    // One device, the scale's collection first and the scanner's second.
    const int interfaces = InterfaceCount();
    std::printf("Wine presents %d interface(s) for a device with two top-level collections\n",
                interfaces);
    CHECK(c.OpenScale());
    c.Close();
    if (interfaces == 2) {
        CHECK(c.Exists());
        CHECK(c.Open());
        c.Close();
    } else {
        CHECK(interfaces == 1);
        CHECK(!c.Exists());
    }
}

void RawRead(Context& c) {
    CHECK(c.Open());
    bool isNull = true;
    // Byte 1 is the last index; everything up to it comes back, widened with its sign.
    CHECK(Feed(0, {4, 0x41, 0x80, 0xC8, 0xFF, 0x99}));
    CHECK(c.Read(isNull) == std::u16string({0x00, 0x04, 0x41, 0xFF80, 0xFFC8}));
    CHECK(!isNull);
    // A negative last index is an empty message, not null.
    CHECK(Feed(0, {0xFF, 0x41}));
    CHECK(c.Read(isNull).empty());
    CHECK(!isNull);
    c.Close();
}

void PacketRead(Context& c) {
    CHECK(c.Open());
    c.PacketMode(true);
    // Flagged with one more to come, an unflagged report between, then the last one.
    CHECK(Feed(0, {7, 0x40, 0, 0, 1, 'h', 'i'}));
    CHECK(Feed(0, {7, 0x00, 0, 0, 0, 'x', 'x'}));
    CHECK(Feed(0, {8, 0x40, 0, 0, 0, 'y', 'o', 'u'}));
    bool isNull = true;
    std::u16string message = c.Read(isNull);
#ifdef WINEHID_UNTIMED
    // Under an emulated CPU a report can cross Wine's HID stack later than the read wait: the
    // read then gives what came (as it must) and the next one the rest.
    const bool whole = message.size() == 5;
    for (int i = 0; i < 4 && message.size() < 5; ++i) message += c.Read(isNull);
    CHECK_TIME(whole);
#endif
    CHECK(message == u"hiyou");
    c.PacketMode(false);
    c.Close();
}

void WriteReports(Context& c) {
    CHECK(c.Open());
    CHECK(c.Write(u"abc"));
    CHECK(Written(0) == Sent({'a', 'b', 'c'}));
    // A char gives its low byte; the empty payload is a report of zeros.
    CHECK(c.Write(std::u16string({0xFF80, 0x0141})));
    CHECK(c.Write(u""));
    CHECK(Written(0) == Sent({0x80, 0x41}) + " " + Sent({}));
    // Only what fits in the report goes out.
    const std::u16string longPayload(winehid::kReportData + 7, u'z');
    CHECK(c.Write(longPayload));
    std::string expected = Hex({0});
    for (int i = 0; i < winehid::kReportData; ++i) expected += Hex({'z'});
    CHECK(Written(0) == expected);
    c.Close();
}

void Silence(Context& c) {
    CHECK(c.Open());
    bool isNull = false;
    const ULONGLONG start = GetTickCount64();
    CHECK(c.Read(isNull).empty());
    CHECK(isNull);
    CHECK_TIME(GetTickCount64() - start < 5000);  // one wait of 500 ms, nowhere near this
    c.PacketMode(true);
    CHECK(c.Read(isNull).empty());
    CHECK(isNull);
    c.PacketMode(false);
    c.Close();
}

void UnplugDuringRead(Context& c) {
    CHECK(c.Open());
    CHECK(Ask("unplug_soon 0 150") == "ok");
    // The pending read ends with an error: no report, so no message, least of all the one
    // char that the cleared buffer would give.
    bool isNull = false;
    const std::u16string message = c.Read(isNull);
    CHECK(isNull);
    CHECK(message.size() != 1);
    CHECK(AwaitInterfaces(0));
    CHECK(c.Read(isNull).empty());
    CHECK(isNull);
    CHECK(!c.Write(u"x"));
    c.Close();
}

void UnplugDuringWrite(Context& c) {
    CHECK(c.Open());
    CHECK(Ask("unplug_on_write 0") == "ok");
    // Wine fails the write at once; either way it must not cost the 6 s write wait.
    const ULONGLONG start = GetTickCount64();
    CHECK(!c.Write(u"abc"));
    CHECK_TIME(GetTickCount64() - start < 4000);
    CHECK(AwaitInterfaces(0));
    CHECK(!c.Write(u"abc"));
    bool isNull = false;
    CHECK(c.Read(isNull).empty());
    CHECK(isNull);
    c.Close();
}

void ReplugAndReopen(Context& c) {
    CHECK(c.Open());
    CHECK(Ask("unplug 0") == "ok");
    CHECK(AwaitInterfaces(0));
    CHECK(!c.Exists());
    CHECK(!c.Write(u"x"));
    CHECK(Ask("plug 0") == "ok");
    CHECK(AwaitInterfaces(1));
    const HeldOpen held;
    CHECK(held.valid());
    CHECK(c.Exists());
    c.Close();
    CHECK(c.Open());
    CHECK(c.Write(u"again"));
    CHECK(Written(0) == Sent({'a', 'g', 'a', 'i', 'n'}));
    CHECK(Feed(0, {3, 'o', 'k'}));
    CHECK(c.ReadFed() == std::u16string({0x00, 0x03, 'o', 'k'}));
    c.Close();
}

// A call on a thread of its own, as a service's reader or writer makes it; the checks stay on
// the main thread, which joins it first. A Win32 thread: the toolchain's C++ library has none.
class Caller {
public:
    template <typename Call>
    explicit Caller(Call call) : call_(call) {
        thread_ = CreateThread(nullptr, 0, &Caller::Run, this, 0, nullptr);
        if (thread_ == nullptr) std::abort();
    }
    ~Caller() { Join(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Returns once the call is about to be made.
    void AwaitStart() const {
        while (!started_.load()) Sleep(1);
    }
    void Join() {
        if (thread_ == nullptr) return;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    bool outcome() const { return outcome_; }
    LONGLONG began() const { return static_cast<LONGLONG>(began_); }
    LONGLONG ended() const { return static_cast<LONGLONG>(ended_); }

private:
    static DWORD WINAPI Run(void* self) {
        auto* caller = static_cast<Caller*>(self);
        caller->began_ = GetTickCount64();
        caller->started_.store(true);
        caller->outcome_ = caller->call_();
        caller->ended_ = GetTickCount64();
        return 0;
    }

    std::function<bool()> call_;
    std::atomic<bool> started_{false};
    ULONGLONG began_ = 0;
    ULONGLONG ended_ = 0;
    bool outcome_ = false;
    HANDLE thread_ = nullptr;
};

LONGLONG Now() {
    return static_cast<LONGLONG>(GetTickCount64());
}

// Generous for a loaded machine; a wait the wake failed to cut short costs a read's 500 ms or a
// write's 6 s.
constexpr LONGLONG kPromptMs = 1000;

void CloseDuringRead(Context& c) {
    const unsigned seed = static_cast<unsigned>(GetTickCount64());
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    // Well inside the read's 500 ms wait, from the moment the reader is about to call.
    std::uniform_int_distribution<int> delay(0, 250);
    constexpr int kCycles = 40;
    int cutShort = 0;
    int sentAgain = 0;
    const HeldOpen held;
    CHECK(held.valid());
    CHECK(c.Open());
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        bool isNull = false;
        Caller reader([&c, &isNull] {
            c.Read(isNull);
            return isNull;
        });
        reader.AwaitStart();
        Sleep(static_cast<DWORD>(delay(random)));
        const LONGLONG closing = Now();
        c.Close();
        const LONGLONG closed = Now();
        reader.Join();
        CHECK(reader.outcome());
        CHECK_TIME(closed - closing < kPromptMs);
        CHECK_TIME(reader.ended() - closing < kPromptMs);
        // Ended by the Close, not by the read's own time-out: after the Close began and sooner
        // than 500 ms from its start. A wake that does not work never shows this.
        if (reader.ended() >= closing && reader.ended() - reader.began() < 450) ++cutShort;

        if (!isNull || closed - closing >= kPromptMs || reader.ended() - closing >= kPromptMs) {
            std::printf("cycle %d: Close took %lld ms, the read ended %lld ms after it began\n",
                        cycle, closed - closing, reader.ended() - closing);
        }

        // After the reopen, the next report the device sends is the one read. Wine drops one
        // now and then even while another handle is held (bare Win32 cycles on virtual devices
        // lost 1 of 520): the device then sends it again, as a scanner is scanned again, and
        // whichever of the two arrives must be this cycle's. A few such cycles in a run at most.
        CHECK(c.Open());
        CHECK(Feed(0, {3, 'n', cycle}));
        std::u16string message = c.Read(isNull);
        const auto thisCycle = [cycle](const std::u16string& read) {
            return read == std::u16string({0x00, 0x03, 'n', static_cast<char16_t>(cycle)}) ||
                   read == std::u16string({0x00, 0x03, 's', static_cast<char16_t>(cycle)});
        };
        if (isNull) {
            ++sentAgain;
            CHECK(Feed(0, {3, 's', cycle}));
            message = c.Read(isNull);
            // The first one may only have been late: then the second is read here, so that the
            // next cycle's reader finds nothing waiting.
            bool laterNull = false;
            const std::u16string later = c.Read(laterNull);
            CHECK(laterNull || thisCycle(later));
        }
        if (!CHECK(thisCycle(message))) {
            std::printf("cycle %d: read %zu chars%s\n", cycle, message.size(),
                        isNull ? " (null)" : "");
        }
    }
    std::printf("%d of %d reports after a reopen were sent again\n", sentAgain, kCycles);
    CHECK(sentAgain <= kCycles / 8);
    std::printf("%d of %d reads ended by Close before their time-out\n", cutShort, kCycles);
    CHECK_TIME(cutShort >= kCycles / 2);
    c.Close();
}

void CloseDuringWrite(Context& c) {
    // Wine's HID stack holds WriteFile itself until the device took the report, so there is no
    // pending write to wake here (Windows answers at once and leaves it pending). Close must then
    // wait for the write to leave the library before it lets the handles go.
    CHECK(c.Open());
    constexpr LONGLONG kHeldMs = 1500;
    CHECK(Ask("hold_write 0 " + std::to_string(kHeldMs)) == "ok");
    Caller writer([&c] { return c.Write(u"held"); });
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        held = Ask("held 0") == "yes";
        if (!held) Sleep(10);
    }
    CHECK(held);
    const LONGLONG closing = Now();
    c.Close();
    const LONGLONG closed = Now();
    writer.Join();
    std::printf("Close took %lld ms, the write returned %lld ms after Close began\n",
                closed - closing, writer.ended() - closing);
    // Cut short by the Close although the device took it in the end.
    CHECK(!writer.outcome());
    CHECK_TIME(closed - closing > kHeldMs - 500);
    CHECK_TIME(closed - closing < kHeldMs + kPromptMs);
    CHECK(Written(0) == Sent({'h', 'e', 'l', 'd'}));
    CHECK(c.Open());
    CHECK(c.Write(u"after"));
    CHECK(Written(0) == Sent({'a', 'f', 't', 'e', 'r'}));
    c.Close();
}

// Services close from two threads at once (a reader that gives up and the application's close):
// while a read waits and a write runs, both Closes return true and the reopened link works.
void TwoCloses(Context& c) {
    const unsigned seed = static_cast<unsigned>(GetTickCount64());
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 100);
    const HeldOpen held;
    CHECK(held.valid());
    const jcharArray payload = c.vm.NewCharArray(u"w");
    for (int cycle = 0; cycle < 20; ++cycle) {
        CHECK(c.Open());
        // Every fifth cycle the device holds the write a while, as a busy one does, and both
        // Closes wait for it to leave the library; the other writes it takes at once. Held for a
        // moment, not for the write's whole 6 s wait: that is what a write never taken would cost.
        if (cycle % 5 == 4) CHECK(Ask("hold_write 0 1500") == "ok");
        bool isNull = false;
        Caller reader([&c, &isNull] {
            c.Read(isNull);
            return isNull;
        });
        Caller writer(
            [&c, payload] { return c.dll.write(c.vm.env(), nullptr, payload) == JNI_TRUE; });
        reader.AwaitStart();
        writer.AwaitStart();
        Sleep(static_cast<DWORD>(delay(random)));
        Caller closer([&c] { return c.dll.close(c.vm.env(), nullptr) == JNI_TRUE; });
        CHECK(c.dll.close(c.vm.env(), nullptr) == JNI_TRUE);
        closer.Join();
        reader.Join();
        writer.Join();
        CHECK(closer.outcome());
        CHECK(reader.outcome());
        // What the write sent, taken off the device: a real one (in the test guest) queues only a
        // few reports and would hold every later write.
        Written(0);
    }
    CHECK(c.Open());
    CHECK(Feed(0, {3, 'o', 'k'}));
    CHECK(c.ReadFed() == std::u16string({0x00, 0x03, 'o', 'k'}));
    c.Close();
}

// ---------------------------------------------------------------------------------------------
// A report that completes a read in the shadow of its cancel. Dalvex.dll's import of CancelIo is
// pointed at a stand-in that feeds the report the device sends just then, gives Wine's stack the
// time to complete the pending read with it, and only then cancels: CancelIo has nothing left to
// cancel, and the read's record holds a finished read with its report.

HMODULE dalvexModule = nullptr;
using CancelIoFunction = BOOL(WINAPI*)(HANDLE);
CancelIoFunction realCancelIo = nullptr;
std::vector<std::vector<int>> shadowReports;  // one fed at each held cancel, while any is left
int heldCancels = 0;
// Time for Wine's stack to complete the pending read with the report; an emulated CPU takes longer
// than the read wait itself to carry a report across it.
#ifdef WINEHID_UNTIMED
constexpr DWORD kShadowMs = 3000;
#else
constexpr DWORD kShadowMs = 300;
#endif

BOOL WINAPI HeldCancelIo(HANDLE file) {
    if (!shadowReports.empty()) {
        std::string hex;
        char pair[3];
        for (int byte : shadowReports.front()) {
            std::snprintf(pair, sizeof pair, "%02x", byte & 0xFF);
            hex += pair;
        }
        while (hex.size() < 2 * winehid::kReportData) hex += "00";
        shadowReports.erase(shadowReports.begin());
        if (Ask("feed 0 " + hex) == "ok") ++heldCancels;
        Sleep(kShadowMs);
    }
    return realCancelIo(file);
}

// Points `module`'s import of `dll`!`name` at `replacement`; the import's old target goes to
// `original`.
bool RedirectImport(HMODULE module, const char* dll, const char* name, void* replacement,
                    void** original) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base +
            (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
        for (; names->u1.AddressOfData != 0; ++slot, ++names) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return false;
            }
            *original = reinterpret_cast<void*>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

void CancelShadow(Context& c) {
    void* original = nullptr;
    if (!CHECK(RedirectImport(dalvexModule, "kernel32.dll", "CancelIo",
                              reinterpret_cast<void*>(&HeldCancelIo), &original))) {
        return;
    }
    realCancelIo = reinterpret_cast<CancelIoFunction>(original);
    CHECK(c.Open());
    bool isNull = true;

    check::Case("cancel_shadow raw");
    shadowReports = {{4, 'r', 'a', 'w'}};
    std::u16string message = c.Read(isNull);
    CHECK(heldCancels == 1);
    CHECK(!isNull && message == std::u16string({0x00, 0x04, 'r', 'a', 'w'}));
    CHECK(c.Read(isNull).empty() && isNull);  // delivered once

    check::Case("cancel_shadow packet");
    c.PacketMode(true);
    CHECK(Feed(0, {7, 0x40, 0, 0, 1, 'h', 'i'}));
    shadowReports = {{8, 0x40, 0, 0, 0, 'y', 'o', 'u'}};
    message = c.Read(isNull);
    CHECK(heldCancels == 2);
    CHECK(message == u"hiyou");  // no packet missing from the middle
    CHECK(c.Read(isNull).empty() && isNull);
    c.PacketMode(false);
    c.Close();
}

const char* listerPath = nullptr;

struct ListerRun {
    std::string output;
    DWORD status = 255;
};

// Runs dalvex-devices.exe as an IT team member would, and takes its output.
ListerRun RunLister() {
    ListerRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" + dlltest::WindowsPath(listerPath) + "\"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char chunk[4096];
        DWORD count = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &count, nullptr) && count > 0)
            run.output.append(chunk, count);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    std::string text;
    for (char ch : run.output) {
        if (ch != '\r') text += ch;
    }
    run.output = text;
    std::printf("%s", run.output.c_str());
    return run;
}

// One interface as the lister shows it: its path and the lines under it.
struct Listed {
    std::string path;
    std::string lines;
};

// The interface of virtual device `number` (product 0x1000 + number) in the listing.
Listed FindListed(const std::string& output, std::uint16_t vendor, int number) {
    char product[32];
    std::snprintf(product, sizeof product, "%04x:%04x\n", vendor, 0x1000 + number);
    std::istringstream blocks(output);
    std::string line;
    Listed current;
    while (std::getline(blocks, line)) {
        if (line.empty()) {
            if (current.lines.find(product) != std::string::npos) return current;
            current = Listed{};
        } else if (current.path.empty()) {
            current.path = line;
        } else {
            current.lines += line + "\n";
        }
    }
    return {};
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

bool Says(const Listed& listed, const std::string& line) {
    return listed.lines.find(line + "\n") != std::string::npos;
}

// Why the lister passes over the foreign device, for Open and OpenScale alike.
std::string NotOurs() {
    return "no: vendor " + Hex4(winehid::kForeignVendor) + " is not the maker's " +
           Hex4(winehid::kVendor);
}

void ListerScannerScaleForeign(Context& c) {
    const ListerRun run = RunLister();
    CHECK(run.status == 0);
    const Listed scanner = FindListed(run.output, winehid::kVendor, 0);
    const Listed scale = FindListed(run.output, winehid::kVendor, 1);
    const Listed foreign = FindListed(run.output, winehid::kForeignVendor, 2);
    CHECK(!scanner.path.empty() && !scale.path.empty() && !foreign.path.empty());
    CHECK(Says(scanner, "  usage page:usage   ff45:4a00"));
    CHECK(Says(scanner, "  Open               takes this interface"));
    CHECK(Says(scanner, "  OpenScale          no: usage 4a00 is not 6e00"));
    CHECK(Says(scale, "  Open               no: usage 6e00 is not 4a00 or 4b00"));
    CHECK(Says(scale, "  OpenScale          takes this interface"));
    CHECK(Says(foreign, "  Open               " + NotOurs()));
    CHECK(Says(foreign, "  OpenScale          " + NotOurs()));
    CHECK(run.output.find("\nScanner: " + scanner.path + "\nScale:   " + scale.path + "\n") !=
          std::string::npos);
    // The library takes the very devices named: a write shows which one was opened.
    CHECK(c.Open());
    CHECK(c.Write(u"s"));
    CHECK(Written(0) == Sent({'s'}));
    c.Close();
    CHECK(c.OpenScale());
    CHECK(c.Write(u"w"));
    CHECK(Written(1) == Sent({'w'}));
    CHECK(Written(0).empty());
    c.Close();
}

void ListerForeignOnly(Context& c) {
    const ListerRun run = RunLister();
    CHECK(run.status == 1);
    const Listed foreign = FindListed(run.output, winehid::kForeignVendor, 0);
    CHECK(Says(foreign, "  Open               " + NotOurs()));
    CHECK(Says(foreign, "  OpenScale          " + NotOurs()));
    CHECK(run.output.find("\nScanner: none found\nScale:   none found\n") != std::string::npos);
    CHECK(!c.Open());
    CHECK(!c.OpenScale());
}

// ---------------------------------------------------------------------------------------------
// Figures: Dalvex.dll against bare ReadFile/WriteFile loops on the same interface, in blocks that
// take turns, so that a drift in the machine's load reaches both sides alike. Printed, not
// checked: the test guest's CPU is emulated (docs/performance.md).

double Seconds(LARGE_INTEGER start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// HID keeps a bounded number of reports for a handle (32 on Windows by default) and drops the
// oldest beyond: 100 reports sent at once left reads waiting for reports long dropped. A stream
// comes in chunks that fit, each asked for once the chunk before it was read.
constexpr int kChunk = 16;

// One side's turn: `rounds` calls of `step`. A failed step costs a wait of its own, the bare
// loop's longer than the library's: it is counted, and its time left out. With `stream`, the
// device sends the reports that the steps read, asked for outside the steps' time.
void Turn(int rounds, bool stream, double& seconds, int& failures,
          const std::function<bool()>& step) {
    for (int i = 0; i < rounds; ++i) {
        if (stream && i % kChunk == 0)
            CHECK(Ask("stream 0 " + std::to_string(std::min(kChunk, rounds - i))) == "ok");
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        if (step()) {
            seconds += Seconds(start);
        } else {
            ++failures;
        }
    }
}

void Figures(Context& c) {
    char text[16] = {};
    const DWORD length = GetEnvironmentVariableA("DALVEX_FIGURE_ROUNDS", text, sizeof text);
    const int rounds = length > 0 && length < sizeof text ? std::atoi(text) : 300;
    constexpr int kTurns = 3;
    const std::string path = OurInterfacePath();
    CHECK(!path.empty() && rounds > 0);
    // Each side opens its handles for its turn; a report lost to Wine's reopen would cost a wait.
    const HeldOpen held;
    CHECK(held.valid());
    // The bare side: what any library with the same API pays at least, an overlapped ReadFile or
    // WriteFile and a bounded wait for it (a read must be able to give up).
    HANDLE bare = INVALID_HANDLE_VALUE;
    OVERLAPPED record{};
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::uint8_t report[winehid::kReportLength] = {0, 1, 'x'};
    const auto finish = [&](BOOL started) {
        DWORD count = 0;
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(record.hEvent, 5000) != WAIT_OBJECT_0) {
            CancelIo(bare);
            GetOverlappedResult(bare, &record, &count, TRUE);
            return false;
        }
        return GetOverlappedResult(bare, &record, &count, FALSE) && count == sizeof report;
    };
    const auto bareRead = [&] {
        return finish(ReadFile(bare, report, sizeof report, nullptr, &record));
    };
    const auto bareWrite = [&] {
        report[0] = 0;
        return finish(WriteFile(bare, report, sizeof report, nullptr, &record));
    };
    const std::u16string command = u"x";
    const auto libraryRead = [&] {
        bool isNull = true;
        c.Read(isNull);
        return !isNull;
    };
    const auto libraryWrite = [&] { return c.Write(command); };

    struct Row {
        const char* name;
        const char* device;  // what the device does meanwhile
        std::function<bool()> bare, library;
        bool stream;  // the device sends the reports read
        double bareSeconds = 0, librarySeconds = 0;
        int bareFailures = 0, libraryFailures = 0;
    } rows[] = {
        {"read", "idle", bareRead, libraryRead, true},
        {"write", "sink", bareWrite, libraryWrite, false},
        {"round trip (latency)", "echo", [&] { return bareWrite() && bareRead(); },
         [&] { return libraryWrite() && libraryRead(); }, false},
    };
    for (Row& row : rows) {
        CHECK(Ask(std::string(row.device) + " 0") == "ok");
        for (int turn = 0; turn < kTurns; ++turn) {
            bare = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
            CHECK(bare != INVALID_HANDLE_VALUE);
            Turn(rounds, row.stream, row.bareSeconds, row.bareFailures, row.bare);
            CloseHandle(bare);
            CHECK(c.Open());
            Turn(rounds, row.stream, row.librarySeconds, row.libraryFailures, row.library);
            c.Close();
            // Progress, for a run that does not finish.
            std::printf("%s, turn %d: %d bare and %d Dalvex steps failed so far\n", row.name,
                        turn + 1, row.bareFailures, row.libraryFailures);
            std::fflush(stdout);
        }
    }
    CHECK(Ask("idle 0") == "ok");
    CloseHandle(record.hEvent);
    std::printf("%d-bit, %d reports a side in %d turns\n", static_cast<int>(sizeof(void*) * 8),
                rounds * kTurns, kTurns);
    figures::PrintHeader();
    for (const Row& row : rows) {
        figures::PrintRow(row.name, rounds * kTurns, row.bareSeconds, row.bareFailures,
                          row.librarySeconds, row.libraryFailures);
    }
}

// The function that plays each scenario of the list, in the list's order.
void (*const kRuns[])(Context&) = {
#define WINEHID_SCENARIO(name, function, runs, ...) function,
#include "scenario_list.h"
#undef WINEHID_SCENARIO
};
static_assert(std::size(kRuns) == std::size(winehid::kScenarios));

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: winehid_harness Dalvex.dll dalvex-devices.exe scenario\n");
        return 2;
    }
    listerPath = argv[2];
    // The scenario and its run share their place in the list.
    const winehid::Scenario* scenario = winehid::FindScenario(argv[3]);
    if (scenario == nullptr) {
        std::fprintf(stderr, "unknown scenario %s\n", argv[3]);
        return 2;
    }
    void (*const run)(Context&) = kRuns[scenario - winehid::kScenarios];
    HMODULE module = LoadLibraryA(dlltest::WindowsPath(argv[1]).c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    dalvexModule = module;
    Context context{};
    if (!dlltest::Bind(module, context.dll)) return 2;

    check::Case(scenario->name);
    // The devices the scenario starts with, as interfaces (a device of two collections may
    // show as one or as two).
    CHECK(AwaitInterfaces(scenario->deviceCount, scenario->devices[0].secondUsage != 0));
    run(context);
    return check::Summary();
}
