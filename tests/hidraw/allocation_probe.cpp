/*
 * Puts its own operator new in front of malloc, and its own malloc, calloc and realloc in front of
 * glibc's where neither sanitizer macro is defined, to count calls and inject failures. Each
 * operator new goes through Allocate or AllocateNoThrow, which consult the failure countdown
 * before they call malloc. The state is thread-local, so counting or a planned failure on one
 * thread leaves the others alone.
 */
#include "allocation_probe.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns malloc: only operator new is ours.
constexpr bool kOwnMalloc = false;
#else
constexpr bool kOwnMalloc = true;
extern "C" {
// The replacements below forward to these glibc entry points; calling malloc there would recurse
// without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}
#endif

namespace dalvex::testing {
namespace {

// Per thread: the virtual bed's own worker thread allocates as it pleases.
thread_local bool counting = false;
thread_local long count = 0;
thread_local long untilFailure = -1;
thread_local bool failed = false;

void Count() {
    if (counting) ++count;
}

// With untilFailure at 2, two calls pass (2 to 1, 1 to 0); the third finds 0, fails and leaves -1,
// which disarms the countdown.
bool ShouldFail() {
    if (untilFailure < 0) return false;
    if (untilFailure-- != 0) return false;
    failed = true;
    return true;
}

// With malloc ours, the allocation is counted there.
void* Allocate(std::size_t size) {
    // A call made to fail stops before malloc, so it is not counted.
    if (ShouldFail()) throw std::bad_alloc();
    if (!kOwnMalloc) Count();
    // malloc(0) may return null, which would pass for exhaustion, so one byte is requested
    // instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t size) noexcept {
    if (ShouldFail()) return nullptr;
    if (!kOwnMalloc) Count();
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void StartCounting() {
    count = 0;
    counting = true;
}

long StopCounting() {
    counting = false;
    return count;
}

void PauseCounting() {
    counting = false;
}

void ResumeCounting() {
    counting = true;
}

bool FailAllocation(long n) {
    // Read before the reset, so each fired failure is reported once.
    const bool fired = failed;
    failed = false;
    untilFailure = n;
    return fired;
}

}  // namespace dalvex::testing

void* operator new(std::size_t size) {
    return dalvex::testing::Allocate(size);
}
void* operator new[](std::size_t size) {
    return dalvex::testing::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return dalvex::testing::AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return dalvex::testing::AllocateNoThrow(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* malloc(std::size_t size) noexcept {
    dalvex::testing::Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    dalvex::testing::Count();
    return __libc_calloc(count, size);
}
// Adds one per call, even if the block is resized in place.
void* realloc(void* p, std::size_t size) noexcept {
    dalvex::testing::Count();
    return __libc_realloc(p, size);
}
}
#endif
