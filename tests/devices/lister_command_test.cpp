// dalvex-devices' command line, and what it says on a system without hidraw support: the kernel's
// list of character devices without "hidraw" (a file bound over /proc/devices in a mount
// namespace of the child's own).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// status stays -1 when setup fails before the fork or a signal ends the child, so it cannot match
// an exit status a test expects.
struct ListerRun {
    std::string output;
    int status = -1;
};

// Runs the program with `argument` (none when empty), stdout and stderr together; with
// `devices`, that text stands in for /proc/devices (status 125 where a namespace is refused).
ListerRun RunLister(const std::string& argument, const char* devices = nullptr) {
    // mkstemp overwrites the six X's in place, so this must be a writable array; afterwards it
    // holds the path that mount and unlink use.
    char fake[] = "/tmp/dalvex-devices-XXXXXX";
    if (devices != nullptr) {
        const int fd = mkstemp(fake);
        if (fd < 0 || write(fd, devices, std::char_traits<char>::length(devices)) < 0) return {};
        close(fd);
    }
    int ends[2];
    ListerRun run;
    if (pipe(ends) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        // The order matters: the child first gets its own mount namespace, then makes its mounts
        // private, and only then binds the file. Without the middle step, a shared root mount
        // would pass the bind on to the rest of the system.
        if (devices != nullptr &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(fake, "/proc/devices", nullptr, MS_BIND, nullptr) != 0)) {
            // _exit skips the exit handlers and the stdio buffers copied from the test process by
            // fork.
            _exit(125);
        }
        // An empty argument must leave argv[1] out altogether; passing "" would still count as an
        // argument.
        if (argument.empty()) {
            execl(DALVEX_DEVICES_PROGRAM, DALVEX_DEVICES_PROGRAM, static_cast<char*>(nullptr));
        } else {
            execl(DALVEX_DEVICES_PROGRAM, DALVEX_DEVICES_PROGRAM, argument.c_str(),
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(ends[1]);
    char chunk[4096];
    ssize_t n;
    // Reads to the end before waitpid: a child that fills the pipe would otherwise block while the
    // parent waits for it.
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (devices != nullptr) unlink(fake);
    return run;
}

TEST(ListerCommand, AnswersItsOptionsAndRefusesOthers) {
    struct Case {
        const char* argument;
        int status;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {"--help", 0, "Usage: dalvex-devices [--help | --version]\n"},
             {"--version", 0, "dalvex-devices " DALVEX_VERSION "\n"},
             {"--list", 2, "unknown argument --list"},
         }) {
        const ListerRun run = RunLister(c.argument);
        EXPECT_EQ(run.status, c.status) << c.argument << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.argument << ": " << run.output;
        // An option, known or not, must be answered without starting the search for devices.
        EXPECT_EQ(run.output.find("Looking for vendor"), std::string::npos) << c.argument;
    }
}

TEST(ListerCommand, TellsMissingHidrawSupportApartFromNoDevice) {
    const char* withHidraw = "Character devices:\n  1 mem\n245 hidraw\n";
    const char* without = "Character devices:\n  1 mem\n  4 tty\n";
    const ListerRun supported = RunLister("", withHidraw);
    // Both runs need the same mounts, so the first one decides whether the test can go on.
    if (supported.status == 125) GTEST_SKIP() << "no mount namespace for this test (needs root)";
    // The status is not checked here, since it depends on the devices attached to the machine.
    EXPECT_EQ(supported.output.find("no hidraw support"), std::string::npos) << supported.output;
    EXPECT_NE(supported.output.find("Looking for vendor"), std::string::npos) << supported.output;

    const ListerRun unsupported = RunLister("", without);
    EXPECT_EQ(unsupported.status, 2) << unsupported.output;
    EXPECT_NE(unsupported.output.find("This system has no hidraw support"), std::string::npos)
        << unsupported.output;
    EXPECT_NE(unsupported.output.find("Next: "), std::string::npos) << unsupported.output;
    EXPECT_EQ(unsupported.output.find("No device is attached"), std::string::npos);
}

}  // namespace
