// Runs a program (dalvex-devices, for the demo) on virtual devices: another vendor's device, the
// maker's scanner and scale. Run under umockdev's preload, which the program inherits.
// Usage: virtual_devices_demo <program> [args...]; exits with the program's status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "device_selection.h"
#include "virtual_hidraw.h"

int main(int argc, char** argv) {
    using namespace dalvex::testing;
    const auto ours = static_cast<std::uint16_t>(dalvex::kVendor);
    const std::uint16_t other = ours == 0x1111 ? 0x2222 : 0x1111;
    if (argc < 2 || !StartVirtualBed() ||
        !PlugHidraw(0, other, 0x0100, Collection(0x0001, 0, 8, 0)) ||
        !PlugHidraw(1, ours, 0x0001, Collection(0x4A00, 0, 64, 64)) ||
        !PlugHidraw(2, ours, 0x0002, Collection(0x6E00, 0, 16, 8))) {
        std::fprintf(stderr, "virtual devices unavailable (run under umockdev-wrapper)\n");
        return 2;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
