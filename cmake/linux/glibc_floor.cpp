// Linked into the JNI libraries that the jars carry, so that they load on glibc 2.17 and later
// although Debian 12's toolchain would bind them to its own glibc (2.36). Everything here is
// hidden: it only satisfies references inside the library, from our code and from the static
// libstdc++, and nothing of it is exported.

#if defined(__x86_64__)
#define GLIBC_FLOOR_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define GLIBC_FLOOR_VERSION "GLIBC_2.17"
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
// Hard-float 32-bit ARM: its glibc's first symbol versions are 2.4's.
#define GLIBC_FLOOR_VERSION "GLIBC_2.4"
#else
#error "glibc floor: no symbol version known for this architecture"
#endif

#define GLIBC_FLOOR_HIDDEN extern "C" __attribute__((visibility("hidden")))

// libstdc++ skips atomic reference counts while this flag (glibc 2.32) says the process has a
// single thread. A VM always has several; zero keeps every count atomic.
GLIBC_FLOOR_HIDDEN char __libc_single_threaded;
char __libc_single_threaded = 0;

// glibc 2.34 moved the dl functions into libc under a new version; the old versions are the
// same functions (in libdl before 2.34). A caller inside this library stays the caller that
// dlopen sees, so the library's run path still applies.
extern "C" {
int glibc_floor_dladdr(const void* address, void* info);  // Dl_info*, unused here
void* glibc_floor_dlopen(const char* file, int mode);
void* glibc_floor_dlsym(void* handle, const char* name);
int glibc_floor_dlclose(void* handle);
}
__asm__(".symver glibc_floor_dladdr, dladdr@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_dlopen, dlopen@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_dlsym, dlsym@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_dlclose, dlclose@" GLIBC_FLOOR_VERSION);

GLIBC_FLOOR_HIDDEN int dladdr(const void* address, void* info) {
    return glibc_floor_dladdr(address, info);
}
GLIBC_FLOOR_HIDDEN void* dlopen(const char* file, int mode) {
    return glibc_floor_dlopen(file, mode);
}
GLIBC_FLOOR_HIDDEN void* dlsym(void* handle, const char* name) {
    return glibc_floor_dlsym(handle, name);
}
GLIBC_FLOOR_HIDDEN int dlclose(void* handle) {
    return glibc_floor_dlclose(handle);
}

// A program (dalvex-devices; cmake/GlibcFloor.cmake defines DALVEX_GLIBC_FLOOR_PROGRAM) meets
// three more of the newer glibc's versions: the start-up call of its crt1.o, stat and fstat64
// (functions of their own since 2.33; before, inline calls of __xstat with the layout's version),
// and pthread_once (in libpthread before 2.34, which the link then names).
#ifdef DALVEX_GLIBC_FLOOR_PROGRAM
#if defined(__x86_64__)
#define GLIBC_FLOOR_STAT_VER 1  // _STAT_VER_LINUX
#elif defined(__aarch64__)
#define GLIBC_FLOOR_STAT_VER 0  // _STAT_VER_KERNEL of the generic layout
#else
#define GLIBC_FLOOR_STAT_VER 3  // _STAT_VER_LINUX of 32-bit ARM
#endif

using GlibcFloorMain = int (*)(int, char**, char**);
using GlibcFloorInit = void (*)(int, char**, char**);
extern "C" {
int glibc_floor_libc_start_main(GlibcFloorMain main, int argc, char** argv, GlibcFloorInit init,
                                void (*fini)(), void (*rtld_fini)(), void* stack_end);
int glibc_floor_xstat(int version, const char* path, void* info);
int glibc_floor_fxstat64(int version, int fd, void* info);
int glibc_floor_pthread_once(int* control, void (*routine)());
// Of crti.o and the linker: the program's own initialisers.
void _init();
extern GlibcFloorInit __init_array_start[] __attribute__((visibility("hidden")));
extern GlibcFloorInit __init_array_end[] __attribute__((visibility("hidden")));
}
__asm__(".symver glibc_floor_libc_start_main, __libc_start_main@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_xstat, __xstat@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_fxstat64, __fxstat64@" GLIBC_FLOOR_VERSION);
__asm__(".symver glibc_floor_pthread_once, pthread_once@" GLIBC_FLOOR_VERSION);

// The crt1.o of glibc 2.34 and later passes no initialiser: its __libc_start_main runs the
// program's own. The old one runs only what it is given, as older crt1.o files gave it: _init,
// then the initialiser array (the dynamic linker has already run the preinitialisers). The
// destructors run at exit through the dynamic linker, on every version.
static void GlibcFloorRunInitialisers(int argc, char** argv, char** environment) {
    _init();
    for (GlibcFloorInit* entry = __init_array_start; entry != __init_array_end; ++entry) {
        (*entry)(argc, argv, environment);
    }
}

GLIBC_FLOOR_HIDDEN int __libc_start_main(GlibcFloorMain main, int argc, char** argv,
                                         GlibcFloorInit init, void (*fini)(),
                                         void (*rtld_fini)(), void* stack_end) {
    return glibc_floor_libc_start_main(main, argc, argv,
                                       init != nullptr ? init : GlibcFloorRunInitialisers, fini,
                                       rtld_fini, stack_end);
}
GLIBC_FLOOR_HIDDEN int stat(const char* path, void* info) {
    return glibc_floor_xstat(GLIBC_FLOOR_STAT_VER, path, info);
}
GLIBC_FLOOR_HIDDEN int fstat64(int fd, void* info) {
    return glibc_floor_fxstat64(GLIBC_FLOOR_STAT_VER, fd, info);
}
GLIBC_FLOOR_HIDDEN int pthread_once(int* control, void (*routine)()) {
    return glibc_floor_pthread_once(control, routine);
}
#endif  // DALVEX_GLIBC_FLOOR_PROGRAM
