// Pentrel.dll called the way a VM calls it, with the reference engine found through PATH.
// Usage: pentrel_dll_test <Pentrel.dll> <engine dir> <engine dir without FlashScannerFile>
//                         <empty run dir>
// The engine appends what it receives to <run dir>/log and writes the status in <run dir>/status.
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
    std::string runDir;
    std::string originalPath;
};

Setup setup;

constexpr const char* kPrefix = "Java_com_quorvane_javapos_wendrake_Wendrake_";

Job Export(HMODULE module, const char* method) {
    return dlltest::Resolve<Job>(module, (std::string(kPrefix) + method).c_str(), 40);
}

// The bridge loads "Wendrake.dll" by bare name, so the directory on PATH decides which engine,
// if any, it finds.
void UseEngine(const std::string& dir) {
    const std::string path = dir.empty() ? setup.originalPath : dir + ";" + setup.originalPath;
    SetEnvironmentVariableA("PATH", path.c_str());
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
};

Outcome Run(Job job, fakejni::Environment& vm, jstring file, jstring text) {
    Outcome outcome{job(vm.env(), nullptr, file, 1, 2, 3, 4, 5, 6, text), TakeLog(), ""};
    for (const std::string& line : outcome.log) {
        if (line.rfind("call ", 0) == 0) outcome.call = line;
    }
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
    check::Case("text null points at the shared empty string, text empty at its own buffer");
    UseEngine(setup.engineDir);
    WriteStatus("0");
    const jstring file = vm.NewString(u"a.cfg");
    std::vector<std::string> nullText;
    for (int i = 0; i < 2; ++i) {
        nullText.push_back(Field(Run(dll.upload, vm, file, nullptr).call, "fields"));
    }
    const std::vector<std::string> first = Split(nullText[0], ',');
    const std::vector<std::string> second = Split(nullText[1], ',');
    if (CHECK(first.size() == 9 && second.size() == 9)) {
        CHECK(first[6] == first[7]);
        CHECK(first[7] == second[7] && second[6] == second[7]);
    }
    const Outcome empty = Run(dll.upload, vm, file, vm.NewString(u""));
    const std::vector<std::string> own = Split(Field(empty.call, "fields"), ',');
    if (CHECK(own.size() == 9 && first.size() == 9)) {
        CHECK(own[6] != own[7]);
        CHECK(own[7] == first[7]);
    }
    CHECK(Field(empty.call, "text").empty());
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
    const std::int64_t start = NowMs();

    UseEngine("");
    for (Job job : {dll.download, dll.upload, dll.flash}) {
        const Outcome out = Run(job, vm, file, nullptr);
        CHECK(out.status == -1 && out.log.empty());
    }

    UseEngine(setup.partialEngineDir);
    const Outcome noEntry = Run(dll.flash, vm, file, nullptr);
    CHECK(noEntry.status == -1 && noEntry.call.empty());
    CHECK(noEntry.log.size() == 2 && !EngineLoaded());

    UseEngine(setup.engineDir);
    const Outcome noFile = Run(dll.flash, vm, nullptr, vm.NewString(u"t"));
    CHECK(noFile.status == -1 && noFile.call.empty());
    CHECK(noFile.log.size() == 2 && !EngineLoaded());

    // 1254 units and the terminating zero fill the buffer; one more is refused untruncated.
    const Outcome longest = Run(dll.upload, vm, vm.NewString(std::u16string(1254, u'x')), nullptr);
    CHECK(longest.status == 0 && Field(longest.call, "file").size() == 1254 * 4);
    const Outcome tooLong = Run(dll.upload, vm, file, vm.NewString(std::u16string(1255, u'y')));
    CHECK(tooLong.status == -1 && tooLong.call.empty() && !EngineLoaded());

    // Well short of the flash wait, with room for a slow machine.
    CHECK(NowMs() - start < 9000);
    CHECK(vm.utfHeld() == 0 && vm.misuses() == 0);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf(
            "usage: pentrel_dll_test <Pentrel.dll> <engine dir> <partial engine dir> "
            "<run dir>\n");
        return 2;
    }
    setup.engineDir = dlltest::WindowsPath(argv[2]);
    setup.partialEngineDir = dlltest::WindowsPath(argv[3]);
    setup.runDir = dlltest::WindowsPath(argv[4]);
    char path[32767];
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    setup.originalPath = length > 0 && length < sizeof path ? path : "";
    // The engine reads this through the C runtime that it shares with this program.
    _putenv(("WENDRAKE_TEST_DIR=" + setup.runDir).c_str());
    CreateDirectoryA(setup.runDir.c_str(), nullptr);
    TakeLog();

    check::Case("loading");
    const HMODULE module = LoadLibraryA(dlltest::WindowsPath(argv[1]).c_str());
    Pentrel dll{};
    if (CHECK(module != nullptr) && CHECK(Bind(module, dll))) {
        fakejni::Environment vm;
        BlockAndStrings(dll, vm);
        TextNullAndEmpty(dll, vm);
        Statuses(dll, vm);
        EngineUnloadedAfterEachCall(dll, vm);
        Failures(dll, vm);
        FlashWaits(dll, vm);
    }
    if (module != nullptr) CHECK(FreeLibrary(module));
    return check::Summary();
}
