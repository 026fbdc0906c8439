// The Win32 host's discovery against doubles of SetupAPI, hid.dll and kernel32 (api_doubles.h):
// the records and sizes it hands the system, the access it asks for, and that it gives every
// set, handle, block and preparsed record back on every path, with a failure at each step.
// Built for both widths, so that it runs unchanged on a 32-bit Windows machine.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "api_doubles.h"
#include "check.h"
#include "device_list.h"
#include "device_selection.h"
#include "hid_link.h"

namespace {

using dalvex::HidLink;
using doubles::Interface;
using doubles::Step;

constexpr std::int32_t kVendor = 0xFFF1;
constexpr std::int32_t kPage = 0xFF45;
constexpr std::int32_t kScanner = 0x4A00;

// The records as the 32-bit and the 64-bit layouts have them.
#if defined(_WIN64)
constexpr unsigned long kInterfaceDataSize = 32;
constexpr unsigned long kDetailFixedPart = 8;
#else
constexpr unsigned long kInterfaceDataSize = 28;
constexpr unsigned long kDetailFixedPart = 5;
#endif

std::string Path(const char* name) {
    return std::string(doubles::kPathPrefix) + name;
}

Interface Scanner(const char* name, std::uint16_t vendor = kVendor) {
    return {Path(name), vendor, kScanner, kPage};
}

bool NothingHeld() {
    const doubles::World& world = doubles::TheWorld();
    return world.sets == 0 && world.handles == 0 && world.preparsed == 0 && world.blocks == 0;
}

void SequenceOfALocate() {
    check::Case("the calls of a Locate and what they are given");
    doubles::Reset();
    doubles::TheWorld().interfaces = {Scanner("foreign", kVendor + 1), Scanner("ours"),
                                      Scanner("later")};
    HidLink link;
    CHECK(link.Locate(kVendor, kPage, kScanner) == 1);
    CHECK(std::string(link.path()) == Path("ours"));

    CHECK(doubles::Logged("HidD_GetHidGuid"));
    CHECK(doubles::Logged("SetupDiGetClassDevsA guid=hid enumerator=null parent=null flags=0x12"));
    // One interface record for the search, its size set once, used for every index.
    for (unsigned long index = 0; index < 2; ++index) {
        CHECK(doubles::Logged("SetupDiEnumDeviceInterfaces set=ours device=null guid=hid index=" +
                              std::to_string(index) +
                              " cbSize=" + std::to_string(kInterfaceDataSize)));
    }
    // Two detail queries: the size, then into a block of exactly that size.
    // The path follows the 4-byte size field on both widths.
    const std::size_t required = 4 + Path("ours").size() + 1;
    CHECK(doubles::Logged("SizeQuery 1 size=0 required=set"));
    CHECK(doubles::Logged("DetailQuery 1 size=" + std::to_string(required) +
                          " cbSize=" + std::to_string(kDetailFixedPart) + " required=null"));
    // Locate opens for neither reading nor writing and shares nothing.
    CHECK(doubles::Logged("CreateFileA 1 access=0 share=0 disposition=3 flags=0"));
    CHECK(doubles::Logged("HidD_GetAttributes 0 Size=12"));
    // Another vendor: attributes only, never capabilities.
    CHECK(!doubles::Logged("HidD_GetPreparsedData 0"));
    CHECK(doubles::Logged("HidP_GetCaps 1"));
    CHECK(doubles::Logged("HidD_FreePreparsedData 1"));
    CHECK(doubles::CountLogged("CloseHandle") == 2);
    CHECK(doubles::CountLogged("SetupDiDestroyDeviceInfoList") == 1);
    // The search ends at the match.
    CHECK(doubles::CountLogged("SetupDiEnumDeviceInterfaces") == 2);
    CHECK(doubles::CountLogged("CreateFileA 2") == 0);
    CHECK(NothingHeld());
}

void ProbeShares() {
    check::Case("Probe shares the device for reading and writing");
    doubles::Reset();
    doubles::TheWorld().interfaces = {Scanner("a")};
    CHECK(HidLink::Probe(kVendor, kPage, kScanner));
    CHECK(doubles::Logged("CreateFileA 0 access=0 share=0x3 disposition=3 flags=0"));
    CHECK(NothingHeld());
}

std::vector<std::string> NoAccessNotes(const std::string&, bool) {
    return {};
}

// Another program holding an interface makes Locate's unshared open fail, and Locate passes over
// it; the device lister makes the same open, says so, and names the interface Locate takes.
void AHeldInterface() {
    check::Case("a held interface: Locate passes over it, and the lister says why");
    doubles::Reset();
    const auto ours = static_cast<std::uint16_t>(dalvex::kVendor);
    Interface held = Scanner("held", ours);
    held.held = true;
    doubles::TheWorld().interfaces = {held, Scanner("free", ours)};
    HidLink link;
    CHECK(link.Locate(dalvex::kVendor, kPage, kScanner) == 1);
    CHECK(std::string(link.path()) == Path("free"));
    const int locateOpens = doubles::CountLogged("CreateFileA 0 access=0 share=0 ");

    std::ostringstream out;
    CHECK(dalvex::devices::PrintListing(dalvex::devices::ReadInterfaces(), NoAccessNotes, out));
    const std::string text = out.str();
    CHECK(text.find("Open               no: held by another program; Open takes " + Path("free") +
                    " instead\n") != std::string::npos);
    CHECK(text.find("\nScanner: " + Path("free") + "\n") != std::string::npos);
    // The lister's open of the held interface is Locate's: no access, nothing shared.
    CHECK(doubles::CountLogged("CreateFileA 0 access=0 share=0 ") == locateOpens + 1);
    CHECK(NothingHeld());
}

void DiscoveryTable() {
    struct Row {
        const char* name;
        std::vector<Interface> interfaces;
        std::int32_t vendor, page, usage;
        const char* found;  // the interface taken, or null
    };
    Interface wide = Scanner("wide");
    wide.inputLength = 257;
    const std::string tooLong = std::string(1030, 'x');
    const Row rows[] = {
        {"nothing present", {}, kVendor, kPage, kScanner, nullptr},
        {"first match wins",
         {Scanner("first"), Scanner("second")},
         kVendor,
         kPage,
         kScanner,
         "first"},
        {"only the collection sought",
         {{Path("col1"), kVendor, 0x0001, kPage},
          {Path("col2"), kVendor, kScanner, 0x0001},
          {Path("col3"), kVendor, kScanner, kPage}},
         kVendor,
         kPage,
         kScanner,
         "col3"},
        {"keys outside 16 bits",
         {{Path("max"), 0xFFFF, 0xFFFF, 0xFFFF}},
         -1,
         0xFFFF,
         0xFFFF,
         nullptr},
        {"reports wider than the buffers", {wide}, kVendor, kPage, kScanner, nullptr},
        {"a path longer than the record",
         {Scanner(tooLong.c_str()), Scanner("short")},
         kVendor,
         kPage,
         kScanner,
         "short"},
    };
    for (const Row& row : rows) {
        check::Case(row.name);
        doubles::Reset();
        doubles::TheWorld().interfaces = row.interfaces;
        HidLink link;
        const bool found = link.Locate(row.vendor, row.page, row.usage) == 1;
        CHECK(found == (row.found != nullptr));
        if (found) CHECK(std::string(link.path()) == Path(row.found));
        CHECK(HidLink::Probe(row.vendor, row.page, row.usage) == found);
        CHECK(doubles::CountLogged("SetupDiDestroyDeviceInfoList") == 2);
        CHECK(NothingHeld());
    }
}

void AFailureAtEachStep() {
    // A failure at the first interface passes it over (or ends the walk, where the set itself
    // or the enumeration fails); nothing stays held on any path.
    struct Row {
        const char* name;
        Step step;
        bool secondFound;
    };
    const Row rows[] = {
        {"class devices", Step::ClassDevs, false},
        {"enumeration", Step::Enumerate, false},
        {"size query", Step::DetailSize, true},
        {"detail query", Step::Detail, true},
        {"open", Step::Open, true},
        {"attributes", Step::Attributes, true},
        {"preparsed data", Step::Preparsed, true},
        {"capabilities", Step::Caps, true},
    };
    for (const Row& row : rows) {
        check::Case(row.name);
        for (const bool probe : {false, true}) {
            doubles::Reset();
            doubles::TheWorld().interfaces = {Scanner("first"), Scanner("second")};
            doubles::TheWorld().failStep = row.step;
            HidLink link;
            const bool found = probe ? HidLink::Probe(kVendor, kPage, kScanner)
                                     : link.Locate(kVendor, kPage, kScanner) == 1;
            CHECK(found == row.secondFound);
            if (found && !probe) CHECK(std::string(link.path()) == Path("second"));
            CHECK(NothingHeld());
            CHECK(doubles::CountLogged("SetupDiDestroyDeviceInfoList") ==
                  (row.step == Step::ClassDevs ? 0 : 1));
        }
    }
}

}  // namespace

int main() {
    SequenceOfALocate();
    ProbeShares();
    AHeldInterface();
    DiscoveryTable();
    AFailureAtEachStep();
    return check::Summary();
}
