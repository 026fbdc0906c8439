// The Linux side of the Wine HID protocol (see driver/driver.cpp): starts the Windows harness with
// its stdin and stdout on pipes, answers each of its "@" request lines, passes every other line
// through, and gives the driver a turn every 10 ms for what it does by itself. Shared by the
// drivers that play the devices: virtual ones (driver/) and real USB gadgets (tests/guest/wine).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "scenarios.h"

namespace winehid {

// The scenario a driver's command line names, its last argument, or null after a message. `usage`
// spells the arguments; there are as many as it has words.
inline const Scenario* ScenarioArgument(int argc, char** argv, const char* usage) {
    int words = 0;
    for (const char* c = usage; *c != '\0'; ++c) {
        if (*c != ' ' && (c == usage || c[-1] == ' ')) ++words;
    }
    if (argc != words + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return nullptr;
    }
    const Scenario* scenario = FindScenario(argv[argc - 1]);
    if (scenario == nullptr) std::fprintf(stderr, "unknown scenario %s\n", argv[argc - 1]);
    return scenario;
}

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Runs a program to its end; its exit status, or 128 when it did not exit.
inline int Run(const std::vector<std::string>& command) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 128;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Starts the harness command and converses with it until it ends; its exit status. `serve`
// answers one request line (the answer without its newline); `tick` runs between lines.
inline int Converse(const std::vector<std::string>& command,
                    const std::function<std::string(const std::string&)>& serve,
                    const std::function<void()>& tick) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return 2;
    const pid_t harness = fork();
    if (harness == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    const int requests = out[0];  // the harness's stdout
    const int answers = in[1];    // its stdin
    std::string pending;
    while (harness > 0) {
        pollfd entry{requests, POLLIN, 0};
        poll(&entry, 1, 10);
        tick();
        if ((entry.revents & (POLLIN | POLLHUP)) == 0) continue;
        char chunk[4096];
        const ssize_t n = read(requests, chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind('@', 0) == 0) {
                const std::string answer = serve(line) + "\n";
                if (write(answers, answer.data(), answer.size()) < 0) std::perror("answer");
            } else {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
    }
    close(requests);
    close(answers);
    int status = 0;
    if (harness < 0 || waitpid(harness, &status, 0) != harness) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace winehid
