package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The loader's reading of the mount table: a FUSE file system is believed about owners only
 * when this user (uid 1001) or root mounted it, and the directory of a copy must not be on a
 * noexec mount. The table is made up, to cover the kinds of mount a machine seldom has at once;
 * another user's real FUSE mount is in other_users.sh (fuse).
 */
class MountRulesTest {
    private static final String TABLE = String.join("\n",
            "22 1 0:21 / / rw,relatime - ext4 /dev/vda rw",
            "30 22 0:40 / /tmp rw,nosuid,nodev,noexec - tmpfs tmpfs rw",
            "37 30 0:47 / /tmp/exec rw,nosuid - tmpfs tmpfs rw",
            "31 22 0:41 / /home/bob/remote rw,nosuid,nodev - fuse.sshfs bob@host: rw,user_id=1002,group_id=1002,allow_other",
            "34 31 0:44 / /home/bob/remote/inner rw - ext4 /dev/vdb rw",
            "32 22 0:42 / /home/alice/mine rw,nosuid,nodev - fuse.sshfs alice@host: rw,user_id=1001,group_id=1001",
            "33 22 0:43 / /media/usb rw shared:5 - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other",
            "35 22 0:45 / /srv/with\\040space rw,noexec master:1 - tmpfs tmpfs rw",
            "36 22 0:46 / /srv/cache rw - fuse /dev/fuse rw,allow_other",
            "38 22 0:48 / /run/user/1001 rw,nosuid,nodev,relatime - tmpfs tmpfs rw,mode=700,uid=1001",
            "");

    @ParameterizedTest(name = "{0} (the directory itself: {1})")
    @CsvSource(delimiter = '|', value = {
        "/home/alice/.cache/quorvane-javapos | true  |",
        "/run/user/1001/quorvane-javapos     | true  |",
        "/tmp/quorvane-javapos-1001          | true  | /tmp/quorvane-javapos-1001 is on /tmp, mounted noexec: no library there can be loaded. Name a directory on a file system mounted with exec, with -Dcom.quorvane.javapos.natives.cache=<directory>",
        "/tmp                                | false |",
        "/tmp/exec/cache                     | true  |",
        "/tmpfoo/cache                       | true  |",
        "/srv/with space/cache               | true  | is on /srv/with space, mounted noexec",
        "/home/bob/remote/cache              | true  | /home/bob/remote/cache is on a FUSE file system (fuse.sshfs on /home/bob/remote) mounted by uid 1002, which may claim any owner for its files",
        "/home/bob/remote                    | false | mounted by uid 1002",
        "/home/bob/remote/inner/cache        | true  |",
        "/home/alice/mine/cache              | true  |",
        "/media/usb/cache                    | true  |",
        "/srv/cache/x                        | true  | (fuse on /srv/cache) mounted by an unknown user"})
    void theMountDecides(String path, boolean last, String refusal) {
        List<String[]> mounts = NativeLibraries.mounts(TABLE);
        String said = NativeLibraries.mountRefusal(mounts, path, last, 1001);
        if (refusal == null) {
            assertNull(said);
        } else {
            assertTrue(said != null && said.contains(refusal), "'" + refusal + "' in: " + said);
        }
    }
}
