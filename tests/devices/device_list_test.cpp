// The lister on the scripted host: every reason it gives, and the same choice as Locate.
#include "device_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "device_selection.h"
#include "hid_link.h"
#include "sim/sim_host.h"

namespace dalvex::devices {
namespace {

// Builds an interface that differs from the simulation's defaults only in path, identity and
// usage. Report lengths and failure flags stay as they are, so a test spoils one field to get one
// reason.
sim::Interface Iface(std::string path, std::uint16_t vendor, std::uint16_t page,
                     std::uint16_t usage) {
    sim::Interface device;
    device.path = std::move(path);
    device.vendorId = vendor;
    device.productId = 0x0042;
    device.usagePage = page;
    device.usage = usage;
    return device;
}

// Given to PrintListing as its source of access notes; with none to add, the text depends only on
// the scripted interfaces.
std::vector<std::string> NoAccessNotes(const std::string&, bool) {
    return {};
}

// Each test scripts the simulated world first and then calls List, which reads whatever world is
// current. The check after each test covers the failure paths too: an interface whose capabilities
// or attributes cannot be read must still leave no set, detail, query handle or preparsed data
// behind.
class DeviceList : public ::testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    void TearDown() override {
        const sim::World& world = sim::Current();
        EXPECT_TRUE(world.violations.empty());
        EXPECT_EQ(world.sets + world.details + world.queryHandles + world.preparsed, 0)
            << "the lister released everything it acquired";
    }

    // The listing's text, and whether it reported a device.
    std::string List(bool& found) {
        std::ostringstream out;
        found = PrintListing(ReadInterfaces(), NoAccessNotes, out);
        return out.str();
    }

    // The two lines the lister prints for Open and OpenScale under `path`.
    static std::string Block(const std::string& text, const std::string& path) {
        // The newlines on both sides make the path match a whole line: /sim/scanner is found
        // neither in /sim/scanner-too nor in the summary line "Scanner: /sim/scanner".
        const std::size_t start = text.find("\n" + path + "\n");
        if (start == std::string::npos) return "(no block for " + path + ")";
        // The block runs to the next blank line. Without one, end is npos and substr stops at the
        // end of the text.
        const std::size_t end = text.find("\n\n", start + 1);
        return text.substr(start + 1, end - start - 1);
    }
};

constexpr std::uint16_t kOurs = static_cast<std::uint16_t>(kVendor);
// Differs from the maker's vendor whatever kVendor is: 0x1111, or 0x2222 when kVendor is itself
// 0x1111.
constexpr std::uint16_t kOther = kOurs == 0x1111 ? 0x2222 : 0x1111;

// One listing holds every kind of interface at once, so each reason must come out under its own
// path, and none of the unusable ones may keep the lister from reaching the scanner and the scale
// at the end.
TEST_F(DeviceList, EachInterfaceSaysWhyOpenAndOpenScalePassItOver) {
    sim::Interface tooLong = Iface("/sim/long", kOurs, 0xFF45, 0x4A00);
    // Over the 256-byte limit by input alone; the output length keeps its default, which the
    // expected text shows as 64.
    tooLong.inputReportByteLength = 300;
    sim::Interface noOpen = Iface("/sim/closed", kOurs, 0xFF45, 0x4A00);
    noOpen.openFails = true;
    sim::Interface noAttributes = Iface("/sim/mute", kOurs, 0xFF45, 0x4A00);
    noAttributes.attributesFail = true;
    sim::Interface noCaps = Iface("/sim/nocaps", kOurs, 0xFF45, 0x4A00);
    noCaps.capsFail = true;
    // Two faults in one interface: the vendor is checked before the capabilities are asked for, so
    // the vendor must be the reason given.
    sim::Interface noCapsForeign = Iface("/sim/foreign-nocaps", kOther, 0xFF45, 0x4A00);
    noCapsForeign.capsFail = true;
    // One character more than the 1024 a link can record.
    sim::Interface longPath = Iface(std::string(1025, 'p'), kOurs, 0xFF45, 0x4A00);
    sim::Interface noDetail = Iface("/sim/nodetail", kOurs, 0xFF45, 0x4A00);
    noDetail.detailFails = true;
    // The order matters. /sim/second-choice comes before /sim/scanner but has usage 4b00, and Open
    // must still take /sim/scanner, because usage 4a00 is tried on the whole list first.
    // /sim/scanner-too has the right usage as well and loses only by coming later.
    sim::Current().interfaces = {Iface("/sim/foreign", kOther, 0xFF45, 0x4A00),
                                 Iface("/sim/keyboard", kOurs, 0x0001, 0x4A00),
                                 Iface("/sim/other-usage", kOurs, 0xFF45, 0x0001),
                                 tooLong,
                                 noOpen,
                                 noAttributes,
                                 noCaps,
                                 noCapsForeign,
                                 longPath,
                                 noDetail,
                                 Iface("/sim/second-choice", kOurs, 0xFF45, 0x4B00),
                                 Iface("/sim/scanner", kOurs, 0xFF45, 0x4A00),
                                 Iface("/sim/scanner-too", kOurs, 0xFF45, 0x4A00),
                                 Iface("/sim/scale", kOurs, 0xFF45, 0x6E00)};
    bool found = false;
    const std::string text = List(found);
    EXPECT_TRUE(found);

    const char* vendor = kOther == 0x1111 ? "1111" : "2222";
    // The expected texts are fragments of the printed lines. /sim/keyboard shows the order of the
    // checks: its usage 4a00 suits Open, so the usage page is blamed there, while OpenScale
    // already stops at the usage.
    const struct {
        const char* path;
        std::string open;
        std::string openScale;
    } cases[] = {
        {"/sim/foreign", std::string("no: vendor ") + vendor + " is not the maker's",
         std::string("no: vendor ") + vendor},
        {"/sim/keyboard", "no: usage page 0001 is not ff45", "no: usage 4a00 is not 6e00"},
        {"/sim/other-usage", "no: usage 0001 is not 4a00 or 4b00", "no: usage 0001 is not 6e00"},
        {"/sim/long", "no: its reports (input 300, output 64 bytes) are longer than the 256",
         "no: usage 4a00 is not 6e00"},
        {"/sim/closed", "no: it cannot be opened for a query", "no: it cannot be opened"},
        {"/sim/mute", "no: its vendor and product cannot be read", "no: its vendor and product"},
        {"/sim/nocaps", "no: its capabilities cannot be read", "no: its capabilities"},
        {"/sim/foreign-nocaps", std::string("no: vendor ") + vendor, "no: vendor"},
        {"/sim/second-choice", "no: it matches, but Open takes /sim/scanner first",
         "no: usage 4b00 is not 6e00"},
        {"/sim/scanner", "Open               takes this interface", "no: usage 4a00"},
        {"/sim/scanner-too", "no: it matches, but Open takes /sim/scanner first", "no: usage"},
        {"/sim/scale", "no: usage 6e00 is not 4a00 or 4b00", "OpenScale          takes this"},
    };
    for (const auto& c : cases) {
        const std::string block = Block(text, c.path);
        EXPECT_NE(block.find(c.open), std::string::npos) << c.path << ":\n" << block;
        const std::size_t scaleLine = block.find("OpenScale");
        // The search starts at the OpenScale line, since Open's line often holds the same words,
        // as for /sim/closed. If that line is missing, scaleLine is npos and the search fails.
        EXPECT_NE(block.find(c.openScale, scaleLine), std::string::npos) << c.path << ":\n"
                                                                         << block;
    }
    // The interface with the long path and the one without a path have no row in the table, so
    // their reasons are looked for in the whole text.
    EXPECT_NE(text.find("its path is longer than 1024 characters"), std::string::npos);
    EXPECT_NE(text.find("(path unknown)\n  Open               no: its path cannot be read"),
              std::string::npos);
    EXPECT_NE(text.find("Scanner: /sim/scanner\nScale:   /sim/scale\n"), std::string::npos);
    // Formatted at run time because the vendor comes from kVendor; 0042 is the product that Iface
    // sets.
    char identity[160];
    std::snprintf(identity, sizeof identity,
                  "vendor:product     %04x:0042\n  usage page:usage   ff45:4a00\n"
                  "  report bytes       input 64, output 64\n",
                  static_cast<unsigned>(kOurs));
    EXPECT_NE(Block(text, "/sim/scanner").find(identity), std::string::npos);
}

// Whatever the interfaces, the lister names the interface Locate records, or none when it finds
// none.
TEST_F(DeviceList, NamesTheInterfacesLocateTakes) {
    sim::Interface bigOutput = Iface("/sim/big", kOurs, 0xFF45, 0x4A00);
    // One byte over the limit, this time in the output length, so this world has a scale but no
    // scanner.
    bigOutput.outputReportByteLength = 257;
    // The worlds in turn: nothing present, the preferred usage listed last, two equals, a scanner
    // with too long reports beside a good scale, and near misses by vendor and by usage page. No
    // expected path is written down, since Locate itself supplies it.
    const std::vector<std::vector<sim::Interface>> worlds = {
        {},
        {Iface("/sim/b", kOurs, 0xFF45, 0x4B00), Iface("/sim/a", kOurs, 0xFF45, 0x4A00)},
        {Iface("/sim/b1", kOurs, 0xFF45, 0x4B00), Iface("/sim/b2", kOurs, 0xFF45, 0x4B00)},
        {bigOutput, Iface("/sim/s", kOurs, 0xFF45, 0x6E00)},
        {Iface("/sim/x", kOther, 0xFF45, 0x4A00), Iface("/sim/y", kOurs, 0xFF46, 0x4A00)},
    };
    for (const auto& interfaces : worlds) {
        sim::Reset();
        sim::Current().interfaces = interfaces;
        HidLink link;
        std::string scanner = "none found";
        // Tries the usages in their order of preference and stops at the first that is located.
        // The path is copied into scanner before the same link goes on to look for the scale.
        for (std::int32_t usage : kScannerUsages) {
            if (link.Locate(kVendor, kUsagePage, usage) == 1) {
                scanner = link.path();
                break;
            }
        }
        const std::string scale =
            link.Locate(kVendor, kUsagePage, kScaleUsage) == 1 ? link.path() : "none found";
        bool found = false;
        const std::string text = List(found);
        EXPECT_NE(text.find("Scanner: " + scanner + "\nScale:   " + scale + "\n"),
                  std::string::npos)
            << text;
        // One of the two devices is enough for the listing to report success.
        EXPECT_EQ(found, scanner != "none found" || scale != "none found");
    }
}

// Another program holding an interface makes Open's unshared query open fail, and Open passes
// over it: the lister tries the same open and names what Open takes instead.
TEST_F(DeviceList, AnInterfaceHeldByAnotherProgramIsPassedOverAsOpenPassesOverIt) {
    const std::vector<sim::Interface> interfaces = {Iface("/sim/first", kOurs, 0xFF45, 0x4A00),
                                                    Iface("/sim/second", kOurs, 0xFF45, 0x4A00),
                                                    Iface("/sim/scale", kOurs, 0xFF45, 0x6E00)};
    // Calls count from 1 and each interface here takes two, so with three interfaces call 2 is the
    // unshared open of /sim/first and call 6 that of /sim/scale.
    const struct {
        std::vector<sim::Interface> interfaces;
        int heldCall;  // the query open that fails: shared, unshared for each interface in turn
        std::string held;
        std::string instead;
        std::string summary;
    } cases[] = {
        {interfaces, 2, "/sim/first",
         "Open               no: held by another program; Open takes /sim/second instead",
         "Scanner: /sim/second\nScale:   /sim/scale\n"},
        {interfaces, 6, "/sim/scale",
         "OpenScale          no: held by another program; OpenScale finds no other",
         "Scanner: /sim/first\nScale:   none found\n"},
        {{interfaces[0]},
         2,
         "/sim/first",
         "Open               no: held by another program; Open finds no other",
         "Scanner: none found\nScale:   none found\n"},
    };
    for (const auto& c : cases) {
        sim::Reset();
        sim::Current().interfaces = c.interfaces;
        sim::Current().failOperation = "OpenForQuery";
        sim::Current().failCall = c.heldCall;
        bool found = false;
        const std::string text = List(found);
        EXPECT_NE(Block(text, c.held).find(c.instead), std::string::npos) << text;
        EXPECT_NE(text.find(c.summary), std::string::npos) << text;
        // Only the last case, with its single interface held, leaves nothing to report.
        EXPECT_EQ(found, c.summary != "Scanner: none found\nScale:   none found\n");
        EXPECT_TRUE(sim::Logged("OpenForQuery " + c.held + " share=none")) << "as Locate opens";
    }
    // An interface neither Open nor OpenScale would take is opened shared only.
    sim::Reset();
    // The usage page rules it out for Open and the usage for OpenScale, so the one open counted
    // below is the shared query; an unshared one would make it two.
    sim::Current().interfaces = {Iface("/sim/keyboard", kOurs, 0x0001, 0x4A00)};
    bool found = true;
    List(found);
    EXPECT_EQ(sim::CountLogged("OpenForQuery"), 1);
}

// An empty list and a failed enumeration both report no device but must be told apart in the text.
// The flag is set to true before each listing, so that a false can only come from List.
TEST_F(DeviceList, SaysWhenNothingIsPresentOrTheHostCannotList) {
    bool found = true;
    EXPECT_NE(List(found).find("No HID interface is present."), std::string::npos);
    EXPECT_FALSE(found);
    sim::Current().enumerationFails = true;
    found = true;
    EXPECT_NE(List(found).find("cannot be listed"), std::string::npos);
    EXPECT_FALSE(found);
}

}  // namespace
}  // namespace dalvex::devices
