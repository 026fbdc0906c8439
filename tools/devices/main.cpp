// dalvex-devices: lists every HID interface of this machine and what the library makes of it, and
// ends with the next step to try. Exit status 0 when Open or OpenScale would find a device, 1 when
// neither would, 2 when this system cannot present HID interfaces or the command line is wrong.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "device_list.h"
#include "device_selection.h"
#include "hid_support.h"
#include "node_access.h"

namespace {

constexpr char kUsage[] =
    "Usage: dalvex-devices [--help | --version]\n"
    "Lists every HID interface of this machine with its path, vendor:product, usage page:usage\n"
    "and report lengths, and says whether Open (the scanner) and OpenScale (the scale) of the\n"
    "Dalvex library would take it, and if not, why; on Linux also whether this user may open\n"
    "the device node. Run it as the user of the service.\n"
    "Exit status: 0 a scanner or scale is present, 1 none is, 2 this system cannot present HID\n"
    "interfaces, or a wrong option.\n";

bool OurVendorListed(const dalvex::devices::Listing& listing) {
    for (const dalvex::devices::InterfaceFacts& facts : listing.interfaces) {
        if (facts.reading >= dalvex::devices::Reading::NoCaps &&
            static_cast<std::int32_t>(facts.attributes.vendorId) == dalvex::kVendor) {
            return true;
        }
    }
    return false;
}

// The step to try after what the listing showed.
const char* NextStep(const dalvex::devices::Listing& listing, bool found) {
    if (found) {
        return "Next: start the service; if it still finds no device, run this program as its "
               "user.";
    }
    if (!listing.enumerated) {
        return "Next: run this program again as an administrator (Windows) or as root (Linux);\n"
               "if that lists devices, the service's user lacks the rights to enumerate them.";
    }
    if (listing.interfaces.empty()) {
        return "No device is attached. Next: plug the scanner or scale in (directly, not through\n"
               "an unpowered hub), wait a few seconds, and run this program again.";
    }
    if (!OurVendorListed(listing)) {
        return "None of the maker's devices is attached. Next: check the cable, plug the device\n"
               "into another port, and run this program again.";
    }
    return "Next: the lines above say why the maker's interfaces are not taken: switch the device\n"
           "to its HID point-of-sale mode, or give the user access to its device node.";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("dalvex-devices %s\n", DALVEX_VERSION);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "dalvex-devices: unknown argument %s\n%s", argv[1], kUsage);
        return 2;
    }
    const std::string missing = dalvex::devices::MissingHidSupport();
    if (!missing.empty()) {
        std::printf("%s\n", missing.c_str());
        return 2;
    }
    const dalvex::devices::Listing listing = dalvex::devices::ReadInterfaces();
    // Built in memory and written with stdio: the console streams of the C++ library would import
    // C runtime functions that the oldest Windows served lacks.
    std::ostringstream text;
    const bool found = dalvex::devices::PrintListing(listing, dalvex::devices::NodeAccess, text);
    text << "\n" << NextStep(listing, found) << "\n";
    const std::string out = text.str();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return found ? 0 : 1;
}
