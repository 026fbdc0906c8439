// Real USB HID devices for tests in the test guest (scripts/guest.sh): a configfs gadget with one
// HID function, bound to a controller of dummy_hcd, reaches the guest's own USB host side as a
// USB device that usbhid presents as a hidraw node with real USB parents. Needs root, configfs at
// /sys/kernel/config and the dummy_hcd, libcomposite and usb_f_hid modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace guest {

using Bytes = std::vector<std::uint8_t>;

struct GadgetModel {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    Bytes descriptor;       // the HID report descriptor
    int reportLength = 64;  // the interrupt endpoints' packet size
};

class Gadget {
public:
    // Makes the gadget on dummy_hcd controller `controller` (0 up to the count dummy_hcd was
    // loaded with) and waits for its hidraw node; valid() tells whether it arrived.
    Gadget(int controller, const GadgetModel& model);
    ~Gadget();  // unplugs the device and removes the gadget
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;

    bool valid() const { return !node_.empty(); }
    int controller() const { return controller_; }
    // /dev/hidrawN while plugged, empty otherwise.
    const std::string& node() const { return node_; }

    // Sends one input report as the device (the report id first when reports are numbered).
    bool Feed(const Bytes& report);
    // The next output report the device received, or empty after `waitMs` without one. The
    // function keeps a few reports queued by itself: until they are taken it takes no more, and
    // the host's write then waits in the kernel.
    Bytes TakeOutput(int waitMs);

    // The device goes away (its controller unbinds the gadget), and comes back as new.
    void Unplug();
    bool Replug();

private:
    bool WaitNode(bool present);
    bool Bind(bool bound);

    int controller_;
    std::string directory_;  // the gadget in configfs
    std::string udc_;        // dummy_udc.N
    std::string hcd_;        // dummy_hcd.N, the host side
    std::string node_;
    int function_ = -1;  // /dev/hidgN: the device's end
};

// Whether some thread waits in the kernel for a USB transfer to end: a write to a gadget whose
// output queue is full (see Gadget::TakeOutput) shows so in its wait channel.
bool WriteHeldInKernel();

// Whether gadgets can be made here: configfs mounted, dummy_hcd loaded.
bool GadgetsAvailable();

}  // namespace guest
