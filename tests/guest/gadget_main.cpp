// dalvex-gadget: runs a command while a USB HID device of the given identity is plugged in (a
// configfs gadget on a dummy_hcd controller, in the test guest), then unplugs it. The device has
// one scanner collection with unnumbered 63-byte reports; the command finds its hidraw node in
// GADGET_NODE_<controller>. Calls nest, one controller each, for several devices at once.
//
// Usage: dalvex-gadget <controller> <vendor hex> <product hex> command [arg...]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gadget.h"
#include "virtual_hidraw.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s controller vendor product command...\n", argv[0]);
        return 2;
    }
    const int controller = std::atoi(argv[1]);
    const auto vendor = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 16));
    const auto product = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 16));
    guest::Gadget gadget(controller,
                         {vendor, product, dalvex::testing::Collection(0x4A00, 0, 63, 63)});
    if (!gadget.valid()) {
        std::fprintf(stderr, "no hidraw node for the gadget on controller %d\n", controller);
        return 2;
    }
    const std::string name = "GADGET_NODE_" + std::to_string(controller);
    setenv(name.c_str(), gadget.node().c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
