// The device side of the Wine HID group in the test guest: makes a scenario's devices as real USB
// HID gadgets, starts the Windows harness under Wine (32- or 64-bit), and plays the devices' part
// on the harness's requests, in the protocol of tests/windows/winehid/driver (see there). The Wine
// session is the caller's (tests/guest/wine/suite.sh), kept up across scenarios: Wine's HID stack
// learns of the devices from udevd as they are plugged, as it does of a replug.
//
// A gadget's HID function keeps a few output reports queued by itself; a write is "held" when the
// queue is full and the device reads nothing: the host's write then waits in the kernel for its
// USB transfer, which shows in the writing thread's wait channel.
//
// Usage: gadget_driver <wine> <harness.exe> <Dalvex.dll> <dalvex-devices.exe> <scenario>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conversation.h"
#include "gadget.h"
#include "scenarios.h"
#include "virtual_hidraw.h"

namespace {

using dalvex::testing::Collection;
using guest::Bytes;
using guest::Gadget;
using Clock = std::chrono::steady_clock;

// Output reports the function queues before its reader takes any.
constexpr int kQueuedOutputReports = 4;

// The device's part in the figures: sends a stream of input reports, and takes every output report
// or answers each with an input report; on a thread of its own, so that requests are answered
// meanwhile.
class Player {
public:
    enum class Mode { Idle, Sink, Echo };

    explicit Player(Gadget& gadget) : gadget_(gadget), thread_([this] { Run(); }) {}
    ~Player() {
        running_ = false;
        thread_.join();
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void Stream(int reports) { toSend_ += reports; }
    void Set(Mode mode) { mode_ = mode; }

private:
    void Run() {
        // Raw mode: the last index, then the data.
        Bytes input(winehid::kReportData, 0);
        input[0] = 1;
        input[1] = 'r';
        while (running_) {
            if (toSend_ > 0) {
                gadget_.Feed(input);
                --toSend_;
            } else if (mode_ == Mode::Idle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (!gadget_.TakeOutput(20).empty() && mode_ == Mode::Echo) {
                gadget_.Feed(input);
            }
        }
    }

    Gadget& gadget_;
    std::atomic<bool> running_{true};
    std::atomic<int> toSend_{0};
    std::atomic<Mode> mode_{Mode::Idle};
    std::thread thread_;
};

struct Device {
    std::unique_ptr<Gadget> gadget;
    std::unique_ptr<Player> player;  // made on the first figures request; ends before the gadget
    bool numbered = false;           // reports carry their id on the wire
    int fillers = 0;                 // reports of ours in the output queue, not the harness's
    enum class Hold { None, Unplug, Delay } hold = Hold::None;
    std::chrono::milliseconds holdFor{0};
    Clock::time_point releaseAt = Clock::time_point::max();
};

const winehid::Scenario* scenario = nullptr;
std::map<int, Device> devices;

std::unique_ptr<Gadget> Make(const winehid::Device& model) {
    Bytes descriptor = Collection(model.usage, model.secondUsage != 0 ? 1 : 0, winehid::kReportData,
                                  winehid::kReportData);
    if (model.secondUsage != 0) {
        const Bytes second =
            Collection(model.secondUsage, 2, winehid::kReportData, winehid::kReportData);
        descriptor.insert(descriptor.end(), second.begin(), second.end());
    }
    auto gadget = std::make_unique<Gadget>(
        model.number,
        guest::GadgetModel{model.vendor, static_cast<std::uint16_t>(0x1000 + model.number),
                           descriptor, winehid::kReportLength});
    return gadget->valid() ? std::move(gadget) : nullptr;
}

// Fills the device's output queue with reports of ours, so that the next write is held.
bool FillOutputQueue(Device& device) {
    const int fd = open(device.gadget->node().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Bytes report(winehid::kReportLength, 0xEE);
    report[0] = device.numbered ? 1 : 0;
    bool filled = true;
    for (int i = 0; i < kQueuedOutputReports; ++i)
        filled = filled && write(fd, report.data(), report.size()) > 0;
    close(fd);
    device.fillers += kQueuedOutputReports;
    return filled;
}

// The output reports the device received as the host wrote them: with the id 0 in front when
// reports are not numbered (on the wire they go without it).
std::vector<Bytes> TakeOutputs(Device& device, int firstWaitMs) {
    std::vector<Bytes> reports;
    for (Bytes report = device.gadget->TakeOutput(firstWaitMs); !report.empty();
         report = device.gadget->TakeOutput(100)) {
        if (device.fillers > 0) {
            --device.fillers;
            continue;
        }
        if (!device.numbered) report.insert(report.begin(), 0);
        reports.push_back(report);
    }
    return reports;
}

std::vector<Bytes> taken;  // reports taken on release of a held write, not yet asked for

std::string Serve(const std::string& line, int& unplugNumber, Clock::time_point& unplugAt) {
    std::istringstream words(line);
    std::string verb;
    int number = -1;
    words >> verb >> number;
    auto it = devices.find(number);
    Device* device = it != devices.end() && it->second.gadget != nullptr ? &it->second : nullptr;
    if (verb == "@plug") {
        if (it == devices.end()) return "fail";
        return it->second.gadget->Replug() ? "ok" : "fail";
    }
    if (device == nullptr || device->gadget->node().empty())
        return verb == "@written" ? "" : "fail";
    if (verb == "@feed") {
        std::string hex;
        words >> hex;
        Bytes report = winehid::FromHex(hex);
        if (device->numbered) report.insert(report.begin(), 1);
        return device->gadget->Feed(report) ? "ok" : "fail";
    }
    if (verb == "@written") {
        // A write the harness reported done has reached the device already; a moment for one
        // that should not have happened to show up.
        std::vector<Bytes> reports = std::move(taken);
        taken.clear();
        for (Bytes& report : TakeOutputs(*device, 200)) reports.push_back(report);
        std::string answer;
        for (const Bytes& report : reports)
            answer += (answer.empty() ? "" : " ") + winehid::ToHex(report);
        return answer;
    }
    if (verb == "@unplug") {
        device->gadget->Unplug();
        return "ok";
    }
    if (verb == "@unplug_soon") {
        int ms = 0;
        words >> ms;
        unplugNumber = number;
        unplugAt = Clock::now() + std::chrono::milliseconds(ms);
        return "ok";
    }
    if (verb == "@unplug_on_write" || verb == "@hold_write") {
        int ms = 0;
        words >> ms;
        device->hold = verb == "@hold_write" ? Device::Hold::Delay : Device::Hold::Unplug;
        device->holdFor = std::chrono::milliseconds(ms);
        device->releaseAt = Clock::time_point::max();
        return FillOutputQueue(*device) ? "ok" : "fail";
    }
    if (verb == "@held") return guest::WriteHeldInKernel() ? "yes" : "no";
    if (verb == "@stream" || verb == "@idle" || verb == "@sink" || verb == "@echo") {
        if (device->player == nullptr) device->player = std::make_unique<Player>(*device->gadget);
        if (verb == "@stream") {
            int reports = 0;
            words >> reports;
            device->player->Stream(reports);
        } else {
            device->player->Set(verb == "@idle"   ? Player::Mode::Idle
                                : verb == "@sink" ? Player::Mode::Sink
                                                  : Player::Mode::Echo);
        }
        return "ok";
    }
    return "fail";
}

// A held write makes the device vanish under it, or is taken once its time is up.
void Release() {
    for (auto& [number, device] : devices) {
        if (device.hold == Device::Hold::None || !guest::WriteHeldInKernel()) continue;
        if (device.hold == Device::Hold::Unplug) {
            device.gadget->Unplug();
            device.fillers = 0;
            device.hold = Device::Hold::None;
        } else if (device.releaseAt == Clock::time_point::max()) {
            device.releaseAt = Clock::now() + device.holdFor;
        } else if (Clock::now() >= device.releaseAt) {
            for (Bytes& report : TakeOutputs(device, 100)) taken.push_back(report);
            device.hold = Device::Hold::None;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    scenario = winehid::ScenarioArgument(argc, argv,
                                         "wine harness.exe Dalvex.dll dalvex-devices.exe scenario");
    if (scenario == nullptr) return 2;
    for (int i = 0; i < scenario->deviceCount; ++i) {
        const winehid::Device& model = scenario->devices[i];
        Device& device = devices[model.number];
        device.numbered = model.secondUsage != 0;
        device.gadget = Make(model);
        if (device.gadget == nullptr) {
            std::fprintf(stderr, "cannot make device %d\n", model.number);
            return 2;
        }
    }
    int unplugNumber = -1;
    auto unplugAt = Clock::time_point::max();
    const int status = winehid::Converse(
        {argv[1], argv[2], argv[3], argv[4], argv[5]},
        [&](const std::string& line) { return Serve(line, unplugNumber, unplugAt); },
        [&] {
            if (unplugNumber >= 0 && Clock::now() >= unplugAt) {
                devices[unplugNumber].gadget->Unplug();
                unplugNumber = -1;
            }
            Release();
        });
    devices.clear();
    return status;
}
