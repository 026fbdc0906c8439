// dalvex-devices as a user runs it, on virtual hidraw devices (run under umockdev's preload; the
// program inherits it and sees the same devices).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "device_selection.h"
#include "virtual_hidraw.h"

namespace dalvex::testing {
namespace {

struct ListerRun {
    std::string output;
    int status = -1;
};

// Runs `program`, as the user of this test or, when `dropToNobody`, as user and group 65534.
ListerRun RunLister(bool dropToNobody = false,
                    const std::string& program = DALVEX_DEVICES_PROGRAM) {
    int pipeEnds[2];
    ListerRun run;
    if (pipe(pipeEnds) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        // Only stdout is captured. stderr stays that of the test, so text printed there cannot
        // satisfy an expectation on output.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups.
        if (dropToNobody &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            // 126 keeps a failed change of user apart from 127, a program that could not be
            // started.
            _exit(126);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t n;
    // Ends when the child's copies of the write end are closed; the parent closed its own above,
    // or this would wait forever.
    while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        run.output.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Whether every directory on the way to `directory`, itself included, lets other users through.
bool OthersMayEnter(const std::filesystem::path& directory) {
    // Grows the path one part at a time: for /tmp/bed it checks /, then /tmp, then /tmp/bed. Only
    // the execute bit for others counts, whatever owner or group would allow, and a directory that
    // cannot be examined counts as closed.
    std::filesystem::path step;
    for (const std::filesystem::path& part : directory) {
        step /= part;
        struct stat info {};
        if (stat(step.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

// Pads to four lowercase digits, as the lister prints IDs: 0x7 becomes "0007". Callers pass 16-bit
// values, which fit the buffer with room to spare.
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

constexpr auto kOurs = static_cast<std::uint16_t>(kVendor);
// Picks an ID that differs from the maker's whatever kVendor is: 0x1111 normally, 0x2222 if the
// maker's is 0x1111 itself.
constexpr std::uint16_t kOther = kOurs == 0x1111 ? 0x2222 : 0x1111;

class Lister : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test plugs devices without a
    // test bed.
    void SetUp() override { ASSERT_TRUE(StartVirtualBed()) << "run under umockdev's preload"; }
    void TearDown() override {
        // Covers numbers 0 to 7, and the tests here use 0 to 4. A test that plugs number 8 or
        // higher must raise this bound, or its device stays for the next test.
        for (int number = 0; number < 8; ++number) UnplugHidraw(number);
    }
};

TEST_F(Lister, WithoutDevicesSaysSoAndFails) {
    const ListerRun run = RunLister();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("No HID interface is present."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Scanner: none found\nScale:   none found"), std::string::npos);
}

TEST_F(Lister, ListsEveryCollectionWithItsVerdictAndAccess) {
    ASSERT_TRUE(PlugHidraw(0, kOther, 0x0007, Collection(0x4A00, 0, 16, 8)));
    // Joins two collections, with report IDs 1 and 2, into one descriptor. The lister must show
    // them as separate interfaces of one node, &col01 and &col02.
    Bytes twoCollections = Collection(0x0001, 1, 8, 8);
    const Bytes second = Collection(0x4B00, 2, 32, 16);
    twoCollections.insert(twoCollections.end(), second.begin(), second.end());
    ASSERT_TRUE(PlugHidraw(1, kOurs, 0x0001, twoCollections));
    // Makes two candidates for Open: usage 4b00 on hidraw1 and 4a00 here. The expected choice is
    // hidraw2, so the lower node number does not decide.
    ASSERT_TRUE(PlugHidraw(2, kOurs, 0x0002, Collection(0x4A00, 0, 64, 64)));
    ASSERT_TRUE(PlugHidraw(3, kOurs, 0x0003, Collection(0x6E00, 0, 8, 8)));

    const ListerRun run = RunLister();
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string ours = Hex4(kOurs);
    // Each fragment is searched for on its own, so their order in the output is not checked; lines
    // joined in one fragment must follow each other exactly. Report sizes include one byte for the
    // report ID, even where the ID is 0: 8 data bytes show as 9, and 64 as 65.
    const std::string expectations[] = {
        "/dev/hidraw0\n  vendor:product     " + Hex4(kOther) + ":0007\n",
        "  Open               no: vendor " + Hex4(kOther) + " is not the maker's " + ours,
        "/dev/hidraw1&col01\n  vendor:product     " + ours +
            ":0001\n"
            "  usage page:usage   ff45:0001\n  report bytes       input 9, output 9\n"
            "  Open               no: usage 0001 is not 4a00 or 4b00\n",
        "/dev/hidraw1&col02\n",
        "  Open               no: it matches, but Open takes /dev/hidraw2 first\n",
        "/dev/hidraw2\n  vendor:product     " + ours +
            ":0002\n"
            "  usage page:usage   ff45:4a00\n  report bytes       input 65, output 65\n"
            "  Open               takes this interface\n",
        "  OpenScale          takes this interface\n",
        " may read and write /dev/hidraw2\n",
        "Scanner: /dev/hidraw2\nScale:   /dev/hidraw3\n"};
    for (const std::string& expected : expectations) {
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\nin:\n"
                                                                << run.output;
    }
}

TEST_F(Lister, TellsAUserWhoMayNotOpenTheNodeWhatFixesIt) {
    ASSERT_TRUE(PlugHidraw(4, kOurs, 0x0002, Collection(0x4A00, 0, 64, 64)));
    char node[PATH_MAX];
    const std::string link = std::string(std::getenv("UMOCKDEV_DIR")) + "/dev/hidraw4";
    // Resolves links, so that the chmod calls below name the node itself by its final path.
    ASSERT_NE(realpath(link.c_str(), node), nullptr);
    // Root opens anything: as root, let another user run the lister on a tree it may read. The
    // checkout may lie where that user cannot go (a clone in root's home or in a private
    // temporary folder), so it runs a copy of the program placed in the tree.
    const bool root = geteuid() == 0;
    std::string program = DALVEX_DEVICES_PROGRAM;
    if (root) {
        const std::filesystem::path tree = std::getenv("UMOCKDEV_DIR");
        // Checks only the way to the tree; the tree itself is opened to others by the chmod just
        // below.
        if (!OthersMayEnter(tree.parent_path())) {
            GTEST_SKIP() << "user nobody cannot enter " << tree.parent_path()
                         << ", where the test bed lies; set TMPDIR to a directory it may enter";
        }
        ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
        // Leaves the node to its owner alone, so user 65534 is refused while the tree around it
        // stays readable.
        ASSERT_EQ(chmod(node, 0600), 0);
        program = (tree / "dalvex-devices").string();
        std::error_code error;
        std::filesystem::copy_file(DALVEX_DEVICES_PROGRAM, program,
                                   std::filesystem::copy_options::overwrite_existing, error);
        ASSERT_FALSE(error) << error.message();
        // User 65534 runs the copy as neither owner nor group, so it needs the read and execute
        // bits for others.
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        // A sanitizer's runtime in the copy reads its suppressions file as that user, too.
        const std::string options = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
        const std::string key = "suppressions=";
        // Takes the path between the key and the next colon. In
        // "halt_on_error=1:suppressions=/src/t.supp" the key is at 16 and the path starts at 29;
        // with no colon after it, the length is larger than what remains and substr stops at the
        // end of the text.
        if (const std::size_t at = options.find(key); at != std::string::npos) {
            const std::size_t from = at + key.size();
            const std::string copy = (tree / "tsan.supp").string();
            std::filesystem::copy_file(options.substr(from, options.find(':', from) - from), copy,
                                       std::filesystem::copy_options::overwrite_existing, error);
            ASSERT_FALSE(error) << error.message();
            ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
            // Set in the test process before RunLister forks, so the child inherits it and execl
            // passes it on. The value names the copy alone, and other options are not carried
            // over.
            setenv("TSAN_OPTIONS", (key + copy).c_str(), 1);
        }
    } else {
        // Mode 0 refuses even the owner when that is an ordinary user, so this branch needs no
        // change of user and no copy.
        ASSERT_EQ(chmod(node, 0), 0);
    }
    const ListerRun run = RunLister(root, program);
    if (root) std::filesystem::remove(program);
    // Finding the scanner is enough for status 0; the missing permission shows in the text only.
    EXPECT_EQ(run.status, 0) << "the scanner is present, if not yet usable:\n" << run.output;
    EXPECT_NE(run.output.find(" may not open /dev/hidraw4 (owner "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("fix                install the udev rule 70-dalvex.rules"),
              std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace dalvex::testing
