/*
 * Turns a hidraw interface path into lines of text that say whether the current user may open its
 * node. The path yields a node number, access() decides, and only on refusal does stat() supply
 * the owner, group and mode to explain it. Repair advice follows only when the caller passes ours
 * as true.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/linux/sysfs.h"
#include "node_access.h"

namespace dalvex::devices {
namespace {

// Copies the name into a string at once, because a later getpwuid call may overwrite the entry; an
// id without an entry comes back as digits.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::vector<std::string> NodeAccess(const std::string& path, bool ours) {
    host::InterfaceName name;
    // A path that does not parse gives an empty result, just as on Windows.
    if (!host::ParseInterfacePath(path.c_str(), name)) return {};
    const std::string node = "/dev/hidraw" + std::to_string(name.node);
    const std::string user = UserName(getuid());
    // access() judges by the real user and honours the ACL that udev's uaccess tag sets.
    if (access(node.c_str(), R_OK | W_OK) == 0) {
        return {"access             user " + user + " may read and write " + node};
    }
    std::vector<std::string> notes;
    struct stat info {};
    if (stat(node.c_str(), &info) != 0) {
        notes.push_back("access             " + node + " is missing");
        return notes;
    }
    // The mask drops the file type bits, so 020660 prints as 0660; four digits and the terminator
    // fit in eight bytes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    notes.push_back("access             user " + user + " may not open " + node + " (owner " +
                    UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " + mode +
                    ")");
    if (ours) {
        // Continuation lines are padded to 19 columns to line up under the text after the label.
        notes.push_back(
            "fix                install the udev rule 70-dalvex.rules (the Debian package puts it "
            "in");
        notes.push_back(
            "                   /usr/lib/udev/rules.d), then run: sudo udevadm control --reload "
            "&&");
        notes.push_back(
            "                   sudo udevadm trigger --subsystem-match=hidraw (or replug the "
            "device)");
        notes.push_back(
            "                   and log in at the seat; a service without a login seat needs the");
        notes.push_back(
            "                   group rule 71-dalvex-group.rules and its user in the group dalvex");
    }
    return notes;
}

}  // namespace dalvex::devices
