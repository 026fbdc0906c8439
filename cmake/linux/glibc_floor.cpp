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
