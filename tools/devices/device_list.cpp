/*
 * Reads every HID interface the host enumerates into a Listing, then prints what was read and why
 * Open and OpenScale would or would not take each one. ReadInterfaces does all the device access,
 * and each interface's `reading` records how far it got. PrintListing works on that snapshot and
 * opens nothing itself: Taken picks one interface per method, and Verdict explains the others in
 * relation to that pick. Both halves judge through Judge, so the choice and its explanation rest
 * on one rule.
 */
#include "device_list.h"

#include <cstdio>
#include <iterator>

#include "device_selection.h"
#include "discovery_handles.h"
#include "hid_link.h"
#include "interface_match.h"

namespace dalvex::devices {
namespace {

// Pads to at least four digits, so 0x45 gives "0045"; a value above 0xFFFF prints in full, at most
// eight digits, which the buffer holds.
std::string Hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// The match rule applied as discovery applies it, to an interface that could be read whole.
Mismatch Judge(const SearchKey& key, const InterfaceFacts& facts) {
    // The vendor is settled first: on a mismatch the capabilities are not looked at, and the
    // vendor is the reason reported.
    const Mismatch byVendor = MatchAttributes(key, facts.attributes);
    return byVendor != Mismatch::None ? byVendor : MatchCaps(key, facts.caps);
}

// Whether Open (by any of its usages) or OpenScale would take the interface, held or not.
bool Wanted(const InterfaceFacts& facts) {
    // Attributes and capabilities are both filled in only at Reading::Read; judging earlier would
    // compare defaults. `held` is not consulted, because ReadOne calls this to decide whether to
    // find it out.
    if (facts.reading != Reading::Read) return false;
    if (Judge({kVendor, kUsagePage, kScaleUsage}, facts) == Mismatch::None) return true;
    for (std::int32_t usage : kScannerUsages) {
        if (Judge({kVendor, kUsagePage, usage}, facts) == Mismatch::None) return true;
    }
    return false;
}

// Each step runs only if the one before succeeded, and `reading` names the step that failed.
// Attributes read before a NoCaps failure stay in `facts`, and the listing still prints them. The
// handle closes on return, which ReadOne's second open depends on.
void ReadShared(const host::InterfaceDetail* detail, InterfaceFacts& facts) {
    // Shared, as IsDeviceExist opens: listing must not stand in the way of a running service.
    const QueryHandle query(host::OpenForQuery(detail, host::Share::ReadWrite));
    if (query.get() == host::kNoChannel) {
        facts.reading = Reading::NotOpened;
    } else if (!host::GetAttributes(query.get(), facts.attributes)) {
        facts.reading = Reading::NoAttributes;
    } else if (!HidLink::QueryCaps(query.get(), facts.caps)) {
        facts.reading = Reading::NoCaps;
    } else {
        facts.reading = Reading::Read;
    }
}

// Takes no index: it reads the interface that the caller's EnumerateInterface call has just
// reached in `set`, so the two must alternate. An early return still yields an entry, with
// Reading::NoDetail and an empty path when no path could be had.
InterfaceFacts ReadOne(host::DeviceSet* set) {
    InterfaceFacts facts;
    const DetailPtr detail(host::GetInterfaceDetail(set));
    if (!detail) return facts;
    const char* path = host::DetailPath(detail.get());
    if (path == nullptr) return facts;
    // Stored before the length check, so that a path too long to open can still be shown.
    facts.path = path;
    if (!PathFits(path)) {
        facts.reading = Reading::PathTooLong;
        return facts;
    }
    ReadShared(detail.get(), facts);
    // Open's query open shares nothing (Windows refuses it while another program has the
    // interface open, and Open passes over it); tried only once the shared handle is closed.
    if (Wanted(facts)) {
        // The temporary handle closes at the end of this statement, so the interface is kept from
        // other programs only for a moment. Any failure of this open counts as held.
        facts.held = QueryHandle(host::OpenForQuery(detail.get(), host::Share::None)).get() ==
                     host::kNoChannel;
    }
    return facts;
}

std::string NotTheVendor(const InterfaceFacts& facts) {
    return "no: vendor " + Hex4(facts.attributes.vendorId) + " is not the maker's " + Hex4(kVendor);
}

// Open and OpenScale differ here only in their name, used in the messages, and their usages, so
// one set of functions serves both.
struct Method {
    const char* name;
    std::vector<std::int32_t> usages;  // in order of preference
};

// For messages: usages 0x4A00 and 0x4B00 give "4a00 or 4b00".
std::string Usages(const Method& method) {
    std::string text;
    for (std::size_t i = 0; i < method.usages.size(); ++i) {
        if (i != 0) text += " or ";
        text += Hex4(static_cast<std::uint32_t>(method.usages[i]));
    }
    return text;
}

// The interface a method would take: for each usage in turn, the first interface that matches
// and that no other program holds.
int Taken(const Listing& listing, const Method& method) {
    // Usages form the outer loop, so preference outweighs enumeration order: with usages 4a00 then
    // 4b00, a 4b00 at index 0 loses to a 4a00 at index 1. Swapping the loops would return index 0.
    // The result is -1 when nothing fits.
    for (std::int32_t usage : method.usages) {
        for (std::size_t i = 0; i < listing.interfaces.size(); ++i) {
            const InterfaceFacts& facts = listing.interfaces[i];
            if (facts.reading == Reading::Read && !facts.held &&
                Judge({kVendor, kUsagePage, usage}, facts) == Mismatch::None) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// `taken` must be Taken's result for the same listing and method; the last messages rely on it.
std::string Verdict(const Listing& listing, const Method& method, std::size_t index, int taken) {
    const InterfaceFacts& facts = listing.interfaces[index];
    if (taken == static_cast<int>(index)) return "takes this interface";
    switch (facts.reading) {
        case Reading::NoDetail:
            return "no: its path cannot be read";
        case Reading::PathTooLong:
            return "no: its path is longer than 1024 characters";
        case Reading::NotOpened:
            return "no: it cannot be opened for a query";
        case Reading::NoAttributes:
            return "no: its vendor and product cannot be read";
        case Reading::NoCaps:
            // Discovery asks an interface of another vendor for nothing more.
            if (MatchAttributes({kVendor, kUsagePage, 0}, facts.attributes) != Mismatch::None) {
                return NotTheVendor(facts);
            }
            return "no: its capabilities cannot be read";
        case Reading::Read:
            break;
    }
    // The usage that got furthest through the rule explains best why the interface is not taken.
    Mismatch best = Mismatch::Vendor;
    // Relies on the order of Mismatch's values: a later check must compare greater, and None
    // greatest of all, or a matching interface would be given a reason for refusal. With two
    // usages, one match is enough to make `best` None.
    for (std::int32_t usage : method.usages) {
        const Mismatch m = Judge({kVendor, kUsagePage, usage}, facts);
        if (m > best) best = m;
    }
    const host::Capabilities& caps = facts.caps;
    switch (best) {
        case Mismatch::Vendor:
            return NotTheVendor(facts);
        case Mismatch::Usage:
            return "no: usage " + Hex4(caps.usage) + " is not " + Usages(method);
        case Mismatch::UsagePage:
            return "no: usage page " + Hex4(caps.usagePage) + " is not " + Hex4(kUsagePage);
        case Mismatch::ReportTooLong:
            return "no: its reports (input " + std::to_string(caps.inputReportByteLength) +
                   ", output " + std::to_string(caps.outputReportByteLength) +
                   " bytes) are longer than the 256 bytes the library takes";
        case Mismatch::None:
            break;
    }
    // From here on the interface matches, so only being held or losing to another can explain the
    // refusal. Held comes first, since Taken skips held interfaces whatever their order.
    if (facts.held) {
        return "no: held by another program; " + std::string(method.name) +
               (taken < 0 ? " finds no other interface"
                          : " takes " + listing.interfaces[static_cast<std::size_t>(taken)].path +
                                " instead");
    }
    // `taken` cannot be -1 here: this interface is read, matches and is not held, so Taken would
    // have returned it had it not met another one before it.
    return "no: it matches, but " + std::string(method.name) + " takes " +
           listing.interfaces[static_cast<std::size_t>(taken)].path + " first";
}

// A path too long for the library is shown shortened; the listing stays readable.
std::string Shown(const std::string& path) {
    // A path of 1500 characters prints as its first 120 and "...".
    constexpr std::size_t kShown = 120;
    return path.size() <= kShown ? path : path.substr(0, kShown) + "...";
}

}  // namespace

Listing ReadInterfaces() {
    Listing listing;
    // Asks for any vendor, so that foreign devices are listed too and can be told apart from no
    // device at all.
    const SetPtr set(host::BeginEnumeration(host::kAnyVendor));
    if (!set) return listing;
    listing.enumerated = true;
    // Ends at the first index the host does not deliver. Every index before it adds one entry,
    // readable or not.
    for (std::uint32_t index = 0; host::EnumerateInterface(set.get(), index); ++index) {
        listing.interfaces.push_back(ReadOne(set.get()));
    }
    return listing;
}

bool PrintListing(const Listing& listing, AccessNotes access, std::ostream& out) {
    const Method open{"Open", {std::begin(kScannerUsages), std::end(kScannerUsages)}};
    const Method openScale{"OpenScale", {kScaleUsage}};
    // Worked out once before printing, because each verdict may name the interface taken instead,
    // even one further down the list.
    const int scanner = Taken(listing, open);
    const int scale = Taken(listing, openScale);

    out << "Looking for vendor " << Hex4(kVendor) << ", usage page " << Hex4(kUsagePage)
        << ": the scanner by usage " << Usages(open) << ", the scale by usage " << Usages(openScale)
        << ".\n";
    if (!listing.enumerated) {
        out << "\nThe HID interfaces of this machine cannot be listed.\n";
    } else if (listing.interfaces.empty()) {
        out << "\nNo HID interface is present.\n";
    }

    for (std::size_t i = 0; i < listing.interfaces.size(); ++i) {
        const InterfaceFacts& facts = listing.interfaces[i];
        out << "\n" << (facts.path.empty() ? "(path unknown)" : Shown(facts.path)) << "\n";
        // Compares by the order of Reading's values: from NoCaps on, the attributes have been
        // read.
        if (facts.reading >= Reading::NoCaps) {
            out << "  vendor:product     " << Hex4(facts.attributes.vendorId) << ":"
                << Hex4(facts.attributes.productId) << "\n";
        }
        if (facts.reading == Reading::Read) {
            out << "  usage page:usage   " << Hex4(facts.caps.usagePage) << ":"
                << Hex4(facts.caps.usage) << "\n"
                << "  report bytes       input " << facts.caps.inputReportByteLength << ", output "
                << facts.caps.outputReportByteLength << "\n";
        }
        out << "  Open               " << Verdict(listing, open, i, scanner) << "\n"
            << "  OpenScale          " << Verdict(listing, openScale, i, scale) << "\n";
        // The usage 0 is only a filler: just the attributes are matched here, and they carry no
        // usage.
        const bool ours =
            facts.reading >= Reading::NoCaps &&
            MatchAttributes({kVendor, kUsagePage, 0}, facts.attributes) == Mismatch::None;
        // Notes are asked for even when the interface could not be opened, where access rights
        // matter most. `access` is called unchecked, so it must not be null.
        if (!facts.path.empty() && facts.reading != Reading::PathTooLong) {
            for (const std::string& note : access(facts.path, ours)) {
                out << "  " << note << "\n";
            }
        }
    }

    out << "\nScanner: "
        << (scanner < 0 ? "none found" : listing.interfaces[static_cast<std::size_t>(scanner)].path)
        << "\nScale:   "
        << (scale < 0 ? "none found" : listing.interfaces[static_cast<std::size_t>(scale)].path)
        << "\n";
    // The program's exit status and its closing advice follow from this: one of the two methods
    // finding an interface is enough.
    return scanner >= 0 || scale >= 0;
}

}  // namespace dalvex::devices
