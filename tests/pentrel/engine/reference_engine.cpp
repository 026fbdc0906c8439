// A configuration engine for the tests and the demo, with the three entry points of the real one.
//
// With WENDRAKE_TEST_DIR set, it appends what it receives to <dir>/log, one line per event:
//   load | unload
//   call <entry point> calls=<n> fields=<9 fields> file=<units> text=<units> emptyText=<units>
//        zeros=<z>[,<z>] returned=<ns>
// fields are the block's nine fields read at the offsets of the contract (the two text fields
// as addresses in hex), <units> the UTF-16 units up to the terminating zero as 4 hex digits each,
// calls the number of calls since this copy of the engine was loaded, returned the
// CLOCK_MONOTONIC time just before the entry point returns. As it is unloaded it also writes that
// time, in nanoseconds, to <dir>/unloaded. The status it writes comes from
// <dir>/status: a number, or "none" to write nothing; 0 when that file is absent. While
// <dir>/scribble exists it writes a unit into its text after logging it, as an engine that uses
// its text as working space does.
// Without WENDRAKE_TEST_DIR it prints one readable line per job to stdout and writes 0.
//
// Build with WENDRAKE_WITHOUT_FLASH to leave out the FlashScannerFile entry point.
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_calling_convention.h"
#include "engine_export.h"

namespace {

constexpr std::size_t kMaxUnits = 1255;
constexpr std::size_t kPointerBytes = sizeof(void*);

int callsSinceLoad = 0;  // starts at 0 again only if the bridge really unloaded us

struct Fields {
    std::int32_t ints[7];  // param1, param2, param4, param3, fixedOne, param6, param5
    const char16_t* text;
    const char16_t* emptyText;
};

// Read at the contract's offsets, not through a struct shared with the bridge.
Fields ReadBlock(const void* block) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    Fields f{};
    for (std::size_t i = 0; i < 6; ++i) {
        std::memcpy(&f.ints[i], bytes + 4 * i, 4);
    }
    std::memcpy(&f.text, bytes + 24, kPointerBytes);
    std::memcpy(&f.emptyText, bytes + 24 + kPointerBytes, kPointerBytes);
    std::memcpy(&f.ints[6], bytes + 24 + 2 * kPointerBytes, 4);
    return f;
}

const char* TestDir() {
    return std::getenv("WENDRAKE_TEST_DIR");
}

std::FILE* OpenInTestDir(const char* name, const char* mode) {
    const char* dir = TestDir();
    if (dir == nullptr) {
        return nullptr;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    return std::fopen(path, mode);
}

void LogLine(const char* line) {
    if (std::FILE* log = OpenInTestDir("log", "a")) {
        std::fprintf(log, "%s\n", line);
        std::fclose(log);
    }
}

// Returns false for "none": leave the status as the bridge set it.
bool StatusToWrite(std::int32_t& status) {
    status = 0;
    std::FILE* control = OpenInTestDir("status", "r");
    if (control == nullptr) {
        return true;
    }
    char word[32] = {};
    const bool read = std::fscanf(control, "%31s", word) == 1;
    std::fclose(control);
    if (read && std::strcmp(word, "none") == 0) {
        return false;
    }
    status = read ? static_cast<std::int32_t>(std::strtol(word, nullptr, 10)) : 0;
    return true;
}

void PutUnits(std::FILE* out, const char16_t* s) {
    std::size_t i = 0;
    for (; i < kMaxUnits && s[i] != u'\0'; ++i) {
        std::fprintf(out, "%04x", static_cast<unsigned>(s[i]));
    }
    if (i == kMaxUnits) {
        std::fputs("!unterminated", out);
    }
}

void PutUtf8(std::FILE* out, const char16_t* s) {
    for (std::size_t i = 0; i < kMaxUnits && s[i] != u'\0'; ++i) {
        std::uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(s[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            std::fputc(static_cast<int>(c), out);
        } else if (c < 0x800) {
            std::fprintf(out, "%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            std::fprintf(out, "%c%c%c", 0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F),
                         0x80 | (c & 0x3F));
        } else {
            std::fprintf(out, "%c%c%c%c", 0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F),
                         0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
        }
    }
}

// The C++ clocks are not monotonic in the Windows toolchain's library, which lacks clock_gettime.
std::int64_t MonotonicNanos() {
#ifdef _WIN32
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const std::int64_t perSecond = frequency.QuadPart;
    return count.QuadPart / perSecond * 1000000000 +
           count.QuadPart % perSecond * 1000000000 / perSecond;
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

void Record(const char* job, const Fields& f, const char16_t* file, const std::int32_t* zeros,
            int zeroCount) {
    std::FILE* log = OpenInTestDir("log", "a");
    if (log == nullptr) {
        return;
    }
    std::fprintf(log, "call %s calls=%d fields=", job, callsSinceLoad);
    for (int i = 0; i < 6; ++i) {
        std::fprintf(log, "%" PRId32 ",", f.ints[i]);
    }
    std::fprintf(log, "%" PRIxPTR ",%" PRIxPTR ",%" PRId32 " file=",
                 reinterpret_cast<std::uintptr_t>(f.text),
                 reinterpret_cast<std::uintptr_t>(f.emptyText), f.ints[6]);
    PutUnits(log, file);
    std::fputs(" text=", log);
    PutUnits(log, f.text);
    std::fputs(" emptyText=", log);
    PutUnits(log, f.emptyText);
    std::fputs(" zeros=", log);
    for (int i = 0; i < zeroCount; ++i) {
        std::fprintf(log, i == 0 ? "%" PRId32 : ",%" PRId32, zeros[i]);
    }
    std::fprintf(log, " returned=%" PRId64 "\n", MonotonicNanos());
    std::fclose(log);
}

void Show(const char* job, const Fields& f, const char16_t* file, std::int32_t status) {
    std::printf("Wendrake reference engine: %s file=\"", job);
    PutUtf8(stdout, file);
    std::printf("\" block=[%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                " text=\"",
                f.ints[0], f.ints[1], f.ints[2], f.ints[3], f.ints[4], f.ints[5]);
    PutUtf8(stdout, f.text);
    std::printf("\" %" PRId32 "] -> status %" PRId32 "\n", f.ints[6], status);
    std::fflush(stdout);
}

void RunJob(const char* job, const void* block, const char16_t* file, std::int32_t* status,
            const std::int32_t* zeros, int zeroCount) {
    ++callsSinceLoad;
    const Fields fields = ReadBlock(block);
    std::int32_t wanted = 0;
    const bool write = StatusToWrite(wanted);
    if (write) {
        *status = wanted;
    }
    if (TestDir() == nullptr) {
        Show(job, fields, file, wanted);
    }
    Record(job, fields, file, zeros, zeroCount);
    if (std::FILE* scribble = OpenInTestDir("scribble", "r")) {
        std::fclose(scribble);
        const_cast<char16_t*>(fields.text)[0] = u'!';
    }
}

__attribute__((constructor)) void OnLoad() {
    LogLine("load");
}
__attribute__((destructor)) void OnUnload() {
    LogLine("unload");
    if (std::FILE* stamp = OpenInTestDir("unloaded", "w")) {
        std::fprintf(stamp, "%" PRId64 "\n", MonotonicNanos());
        std::fclose(stamp);
    }
}

}  // namespace

ENGINE_EXPORT void WENDRAKE_CALL DownloadConfigFile(const void* block, const char16_t* file,
                                                    std::int32_t* status, std::int32_t zero) {
    RunJob("DownloadConfigFile", block, file, status, &zero, 1);
}

ENGINE_EXPORT void WENDRAKE_CALL UploadConfigFile(const void* block, const char16_t* file,
                                                  std::int32_t* status, std::int32_t zero) {
    RunJob("UploadConfigFile", block, file, status, &zero, 1);
}

#ifndef WENDRAKE_WITHOUT_FLASH
ENGINE_EXPORT void WENDRAKE_CALL FlashScannerFile(const void* block, const char16_t* file,
                                                  std::int32_t* status, std::int32_t zero,
                                                  std::int32_t secondZero) {
    const std::int32_t zeros[2] = {zero, secondZero};
    RunJob("FlashScannerFile", block, file, status, zeros, 2);
}
#endif
