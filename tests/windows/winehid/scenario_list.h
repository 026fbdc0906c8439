// The Wine HID scenarios: the one list from which the harness's run table, the virtual-device
// group's tests (winehid/CMakeLists.txt) and the test guest's plans (tests/guest/wine) are all
// made. Included where WINEHID_SCENARIO is defined (scenarios.h, harness.cpp); CMake reads it too
// (winehid_scenarios in tests/windows/CMakeLists.txt).
//
//   WINEHID_SCENARIO(name, function, runs, device...)
//
// function: the harness's function that plays it; a scenario without one does not compile.
// runs: where it runs besides the virtual-device group, which runs every test:
//   host     nowhere else
//   guest32  in the test guest too, with the 32-bit DLL
//   guest    in the test guest too, with the DLL of each width
//   figures  not a test: figures on real devices in the guest only (scripts/guest-figures.sh)
// The guest runs what real devices change (the kernel's hidraw and USB stack behind Wine's) and,
// at 32 bits, what the 32-bit DLL's own code changes; the rest the virtual-device group proves.
// device: {hidraw number, vendor, usage on the vendor page 0xFF45, second collection's usage or 0}
// clang-format off
WINEHID_SCENARIO(discovery_scanner_b, ScannerB, host, {0, kVendor, kScannerB, 0})
WINEHID_SCENARIO(discovery_prefers_a, PrefersA, host,
                 {0, kVendor, kScannerB, 0}, {1, kVendor, kScannerA, 0})
WINEHID_SCENARIO(discovery_scale, Scale, host, {0, kVendor, kScale, 0})
WINEHID_SCENARIO(discovery_foreign_vendor, ForeignVendor, host, {0, kForeignVendor, kScannerA, 0})
WINEHID_SCENARIO(discovery_two_collections, TwoCollections, guest32, {0, kVendor, kScale, kScannerA})
WINEHID_SCENARIO(raw_read, RawRead, host, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(packet_read, PacketRead, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(write, WriteReports, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(silence, Silence, host, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(unplug_during_read, UnplugDuringRead, host, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(unplug_during_write, UnplugDuringWrite, guest32, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(replug_and_reopen, ReplugAndReopen, guest32, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(close_during_read, CloseDuringRead, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(close_during_write, CloseDuringWrite, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(two_closes, TwoCloses, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(cancel_shadow, CancelShadow, guest, {0, kVendor, kScannerA, 0})
WINEHID_SCENARIO(lister_scanner_scale_foreign, ListerScannerScaleForeign, host,
                 {0, kVendor, kScannerA, 0}, {1, kVendor, kScale, 0},
                 {2, kForeignVendor, kScannerA, 0})
WINEHID_SCENARIO(lister_foreign_only, ListerForeignOnly, host, {0, kForeignVendor, kScannerA, 0})
WINEHID_SCENARIO(figures, Figures, figures, {0, kVendor, kScannerA, 0})
// clang-format on
