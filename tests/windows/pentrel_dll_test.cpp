// Pentrel.dll called the way a VM calls it, with the reference engine in the directory that
// WENDRAKE_ENGINE_DIR names or beside the bridge, and a planted engine in the current directory
// and in a PATH directory that must never be loaded.
// Usage: pentrel_dll_test <Pentrel.dll> <engine dir> <engine dir without FlashScannerFile>
//                         <planted engine dir> <run dir>
// The bridge is copied into <run dir>\bridge and loaded from there. The engine appends what it
// receives to <run dir>\log and writes the status in <run dir>\status; the planted one creates
// "planted-engine-ran" in the current directory as it is loaded.
#include <jni.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "dll_loading.h"
#include "fake_jni.h"

namespace {

using Job = jint(JNICALL*)(JNIEnv*, jclass, jstring, jint, jint, jint, jint, jint, jint, jstring);

struct Pentrel {
    Job download, upload, flash;
};

struct Setup {
    std::string engineDir;
    std::string partialEngineDir;
    std::string plantedEngineDir;
    std::string runDir;
    std::string bridgeDir;  // where the bridge under test lies
    std::string emptyDir;
};

Setup setup;

constexpr const char* kPrefix = "Java_com_quorvane_javapos_wendrake_Wendrake_";

Job Export(HMODULE module, const char* method) {
    return dlltest::Resolve<Job>(module, (std::string(kPrefix) + method).c_str(), 40);
}

// The one directory the bridge loads the engine from; none: the default places.
void UseEngine(const std::string& dir) {
    SetEnvironmentVariableA("WENDRAKE_ENGINE_DIR", dir.empty() ? nullptr : dir.c_str());
}

bool Exists(const std::string& file) {
    return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PlantedEngineRan() {
    return Exists("planted-engine-ran");
}

// Puts the reference engine beside the bridge, or takes it away.
void EngineBesideBridge(bool present) {
    const std::string beside = setup.bridgeDir + "\\Wendrake.dll";
    if (present) {
        CHECK(CopyFileA((setup.engineDir + "\\Wendrake.dll").c_str(), beside.c_str(), FALSE));
    } else {
        DeleteFileA(beside.c_str());
        CHECK(!Exists(beside));
    }
}

void WriteStatus(const char* status) {
    std::ofstream(setup.runDir + "\\status") << status << "\n";
}

std::vector<std::string> TakeLog() {
    const std::string file = setup.runDir + "\\log";
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    DeleteFileA(file.c_str());
    return lines;
}

// The value of "key=value" in a logged call line.
std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "?";
    const std::size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

std::string Units(const std::u16string& text) {
    std::string out;
    char unit[5];
    for (char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

bool EngineLoaded() {
    return GetModuleHandleA("Wendrake.dll") != nullptr;
}

// The reference engine's clock (the performance counter), in milliseconds.
std::int64_t NowMs() {
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart / frequency.QuadPart * 1000 +
           count.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart;
}

// One call with params 1..6 and the given strings; the log it left behind.
struct Outcome {
    jint status;
    std::vector<std::string> log;
    std::string call;  // the logged call line, or empty
    std::int64_t durationMs;
};

// A failed call returns well short of the flash wait, with room for a slow or emulated machine.
constexpr std::int64_t kNoWaitBoundMs = 9000;

// Every call also shows that the planted engines stayed where they were.
Outcome Run(Job job, fakejni::Environment& vm, jstring file, jstring text) {
    const std::int64_t start = NowMs();
    const jint status = job(vm.env(), nullptr, file, 1, 2, 3, 4, 5, 6, text);
    Outcome outcome{status, TakeLog(), "", NowMs() - start};
    for (const std::string& line : outcome.log) {
        if (line.rfind("call ", 0) == 0) outcome.call = line;
    }
    CHECK(!PlantedEngineRan());
    return outcome;
}

void BlockAndStrings(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("the block and the strings reach the engine");
    UseEngine(setup.engineDir);
    WriteStatus("7");
    const std::u16string file = u"C:\\Konfig\\K\u00e4se \U0001F600.cfg";
    const std::u16string text = u"Gr\u00fc\u00dfe \U0001F600";
    const Outcome out = Run(dll.download, vm, vm.NewString(file), vm.NewString(text));
    CHECK(out.status == 7);
    CHECK(out.log.size() == 3 && out.log.front() == "load" && out.log.back() == "unload");
    const std::vector<std::string> fields = Split(Field(out.call, "fields"), ',');
    if (CHECK(fields.size() == 9)) {
        const char* expected[] = {"1", "2", "4", "3", "1", "6"};
        for (int i = 0; i < 6; ++i) CHECK(fields[static_cast<std::size_t>(i)] == expected[i]);
        CHECK(fields[8] == "5");
    }
    CHECK(Field(out.call, "file") == Units(file));
    CHECK(Field(out.call, "text") == Units(text));
    CHECK(Field(out.call, "emptyText").empty());
    CHECK(Field(out.call, "zeros") == "0");
    CHECK(vm.utfHeld() == 0 && vm.misuses() == 0);
}

void TextNullAndEmpty(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("text null or empty is a buffer of the call's own, emptyText one shared string");
    UseEngine(setup.engineDir);
    WriteStatus("0");
    const jstring file = vm.NewString(u"a.cfg");
    std::vector<std::string> fields;
    for (jstring text : {jstring{nullptr}, vm.NewString(u"")}) {
        const Outcome out = Run(dll.upload, vm, file, text);
        fields.push_back(Field(out.call, "fields"));
        CHECK(Field(out.call, "text").empty());
    }
    const std::vector<std::string> null = Split(fields[0], ',');
    const std::vector<std::string> empty = Split(fields[1], ',');
    if (CHECK(null.size() == 9 && empty.size() == 9)) {
        CHECK(null[6] != null[7]);
        CHECK(empty[6] != empty[7]);
        CHECK(null[7] == empty[7]);
    }

    // The engine writes into its text after logging it: a null text must be writable, and
    // zeroed afresh for the next call.
    const std::string scribble = setup.runDir + "\\scribble";
    std::ofstream(scribble).close();
    for (int i = 0; i < 2; ++i) {
        const Outcome out = Run(dll.download, vm, file, nullptr);
        CHECK(out.status == 0 && Field(out.call, "text").empty());
    }
    DeleteFileA(scribble.c_str());
}

void Statuses(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("the engine's status is passed on unchanged");
    UseEngine(setup.engineDir);
    const struct {
        const char* written;
        jint expected;
    } rows[] = {{"0", 0}, {"-5", -5}, {"2147483647", 2147483647}, {"none", -1}};
    const jstring file = vm.NewString(u"s.cfg");
    for (const auto& row : rows) {
        WriteStatus(row.written);
        const Outcome out = Run(dll.download, vm, file, nullptr);
        CHECK(out.status == row.expected);
        CHECK(!out.call.empty());
    }
}

void EngineUnloadedAfterEachCall(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("the engine is loaded afresh for every call");
    UseEngine(setup.engineDir);
    WriteStatus("0");
    const jstring file = vm.NewString(u"u.cfg");
    for (Job job : {dll.download, dll.upload, dll.download}) {
        const Outcome out = Run(job, vm, file, nullptr);
        CHECK(Field(out.call, "calls") == "1");
        CHECK(!EngineLoaded());
    }
}

void Failures(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("the bridge's own failures answer -1 at once");
    WriteStatus("0");
    const jstring file = vm.NewString(u"f.cfg");
    UseEngine(setup.emptyDir);
    for (Job job : {dll.download, dll.upload, dll.flash}) {
        const Outcome out = Run(job, vm, file, nullptr);
        CHECK(out.status == -1 && out.log.empty() && out.durationMs < kNoWaitBoundMs);
    }

    UseEngine(setup.partialEngineDir);
    const Outcome noEntry = Run(dll.flash, vm, file, nullptr);
    CHECK(noEntry.status == -1 && noEntry.call.empty() && noEntry.durationMs < kNoWaitBoundMs);
    CHECK(noEntry.log.size() == 2 && !EngineLoaded());

    // Arguments that fail the call fail it before anything is loaded. A U+0000 would shorten
    // the string the engine reads.
    UseEngine(setup.engineDir);
    const struct {
        const char* name;
        jstring file;
        jstring text;
    } refused[] = {
        {"null file", nullptr, vm.NewString(u"t")},
        {"file of 1255 units", vm.NewString(std::u16string(1255, u'x')), nullptr},
        {"text of 1255 units", file, vm.NewString(std::u16string(1255, u'y'))},
        {"file a U+0000 b", vm.NewString(std::u16string(u"a\0b", 3)), nullptr},
        {"file only U+0000", vm.NewString(std::u16string(1, u'\0')), vm.NewString(u"t")},
        {"text t U+0000", file, vm.NewString(std::u16string(u"t\0", 2))},
    };
    for (const auto& row : refused) {
        check::Case(row.name);
        for (Job job : {dll.download, dll.flash}) {
            const Outcome out = Run(job, vm, row.file, row.text);
            CHECK(out.status == -1 && out.log.empty() && !EngineLoaded());
            CHECK(out.durationMs < kNoWaitBoundMs);
        }
    }

    check::Case("the longest strings");
    // 1254 units and the terminating zero fill the buffer.
    const Outcome longest = Run(dll.upload, vm, vm.NewString(std::u16string(1254, u'x')), nullptr);
    CHECK(longest.status == 0 && Field(longest.call, "file").size() == 1254 * 4);
    CHECK(vm.utfHeld() == 0 && vm.misuses() == 0);
}

// The engine is loaded only from an absolute place: the configured directory alone when it is
// set, else beside the bridge (or the program or the system directory, which hold none here);
// never from the current directory or PATH, which hold the planted engine throughout.
void PlacesOfTheEngine(const Pentrel& dll, fakejni::Environment& vm) {
    WriteStatus("4");
    const jstring file = vm.NewString(u"p.cfg");

    check::Case("the engine beside the bridge");
    UseEngine("");
    EngineBesideBridge(true);
    const Outcome beside = Run(dll.download, vm, file, nullptr);
    CHECK(beside.status == 4 && !beside.call.empty());

    check::Case("a configured directory is the only place tried");
    UseEngine(setup.emptyDir);
    const Outcome configuredEmpty = Run(dll.download, vm, file, nullptr);
    CHECK(configuredEmpty.status == -1 && configuredEmpty.log.empty());
    std::string forward = setup.engineDir;
    for (char& c : forward) {
        if (c == '\\') c = '/';
    }
    UseEngine(forward + "/");
    const Outcome slashes = Run(dll.upload, vm, file, nullptr);
    CHECK(slashes.status == 4 && !slashes.call.empty());

    check::Case("a relative configured directory loads nothing");
    for (const char* relative : {".", "..\\cwd", "\\cwd"}) {
        UseEngine(relative);
        const Outcome out = Run(dll.download, vm, file, nullptr);
        CHECK(out.status == -1 && out.log.empty());
    }

    check::Case("no engine in any place: the planted ones are not taken instead");
    UseEngine("");
    EngineBesideBridge(false);
    for (Job job : {dll.download, dll.upload, dll.flash}) {
        const Outcome out = Run(job, vm, file, nullptr);
        CHECK(out.status == -1 && out.log.empty() && !EngineLoaded());
        CHECK(out.durationMs < kNoWaitBoundMs);
    }
}

void FlashWaits(const Pentrel& dll, fakejni::Environment& vm) {
    check::Case("FlashScannerFile waits 10 s after the engine ran");
    UseEngine(setup.engineDir);
    WriteStatus("3");
    const Outcome out = Run(dll.flash, vm, vm.NewString(u"scanner.bin"), nullptr);
    const std::int64_t returnedMs = NowMs();
    CHECK(out.status == 3);
    CHECK(Field(out.call, "zeros") == "0,0");
    const std::int64_t engineReturnedMs =
        std::strtoll(Field(out.call, "returned").c_str(), nullptr, 10) / 1000000;
    CHECK(returnedMs - engineReturnedMs >= 10000);
}

bool Bind(HMODULE module, Pentrel& dll) {
    dll.download = Export(module, "DownloadConfigFile");
    dll.upload = Export(module, "UploadConfigFile");
    dll.flash = Export(module, "FlashScannerFile");
    return dll.download && dll.upload && dll.flash;
}

std::string MakeDirectory(const std::string& name) {
    const std::string dir = setup.runDir + "\\" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

bool PlantEngine(const std::string& dir) {
    return CopyFileA((setup.plantedEngineDir + "\\Wendrake.dll").c_str(),
                     (dir + "\\Wendrake.dll").c_str(), FALSE) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::printf(
            "usage: pentrel_dll_test <Pentrel.dll> <engine dir> <partial engine dir> "
            "<planted engine dir> <run dir>\n");
        return 2;
    }
    setup.engineDir = dlltest::WindowsPath(argv[2]);
    setup.partialEngineDir = dlltest::WindowsPath(argv[3]);
    setup.plantedEngineDir = dlltest::WindowsPath(argv[4]);
    setup.runDir = dlltest::WindowsPath(argv[5]);
    // The engine reads this through the C runtime that it shares with this program.
    _putenv(("WENDRAKE_TEST_DIR=" + setup.runDir).c_str());
    CreateDirectoryA(setup.runDir.c_str(), nullptr);
    TakeLog();

    check::Case("setting up");
    setup.bridgeDir = MakeDirectory("bridge");
    setup.emptyDir = MakeDirectory("empty");
    const std::string cwd = MakeDirectory("cwd");
    const std::string onPath = MakeDirectory("on-path");
    DeleteFileA((setup.bridgeDir + "\\Wendrake.dll").c_str());
    const std::string bridge = setup.bridgeDir + "\\Pentrel.dll";
    CHECK(CopyFileA(dlltest::WindowsPath(argv[1]).c_str(), bridge.c_str(), FALSE));
    CHECK(PlantEngine(cwd) && PlantEngine(onPath));
    char path[32767];
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    const std::string original = length > 0 && length < sizeof path ? path : "";
    CHECK(SetEnvironmentVariableA("PATH", (onPath + ";" + original).c_str()));
    CHECK(SetCurrentDirectoryA(cwd.c_str()));
    DeleteFileA("planted-engine-ran");

    check::Case("loading");
    const HMODULE module = LoadLibraryA(bridge.c_str());
    Pentrel dll{};
    if (CHECK(module != nullptr) && CHECK(Bind(module, dll))) {
        fakejni::Environment vm;
        BlockAndStrings(dll, vm);
        TextNullAndEmpty(dll, vm);
        Statuses(dll, vm);
        EngineUnloadedAfterEachCall(dll, vm);
        Failures(dll, vm);
        PlacesOfTheEngine(dll, vm);
        FlashWaits(dll, vm);
    }
    if (module != nullptr) CHECK(FreeLibrary(module));
    return check::Summary();
}
