// Virtual hidraw devices over libumockdev, for the host tests and the Java mock bed. A process
// that uses them must run under umockdev's preload (umockdev-wrapper), which then shows the
// virtual sysfs tree and device nodes to every file access of the process.
//
// Each device node is a raw PTY of our own: the device side is written one report per write and
// read for what the host wrote; unplugging closes it, which hangs up the host side. Its output
// is framed by report, as hidraw's is: a thread of the bed takes what the host writes into the
// device, which holds 4096 bytes and stops taking only between two reports; while it is full, a
// write takes nothing, until TakeWritten empties the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dalvex::testing {

using Bytes = std::vector<std::uint8_t>;

// The report descriptor of one application collection on the vendor page 0xFF45 with `in` and
// `out` data bytes per report, numbered with `reportId` unless it is 0.
Bytes Collection(std::uint16_t usage, std::uint8_t reportId, std::uint8_t in, std::uint8_t out);

// Starts the virtual tree once per process; false unless umockdev's preload is active.
bool StartVirtualBed();

// Adds /dev/hidraw{number} with its HID device (vendor, product, report descriptor).
bool PlugHidraw(int number, std::uint16_t vendor, std::uint16_t product, const Bytes& descriptor);

// Removes the device from sysfs and /dev and hangs up its node. Unknown numbers are ignored.
void UnplugHidraw(int number);

// Sends one input report, as the device would, in one write.
bool FeedReport(int number, const Bytes& report);

// What the host wrote since the last call, waiting up to `waitMs` for the first byte; returns
// as soon as `enough` bytes are there (0: once no more come within a short pause). Empties the
// device, so a write that waited for room goes on.
Bytes TakeWritten(int number, int waitMs, std::size_t enough = 0);

// Files and devices this process holds open. umockdev's preload also keeps sockets and event
// descriptors of its own, which it closes at its own pace: those are not counted.
int OpenFiles();

}  // namespace dalvex::testing
