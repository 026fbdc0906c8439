package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.javapos.natives.NativeLibraries;
import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import org.junit.jupiter.api.Test;

/** When no library fits, the error names the VM and every place tried. */
class NoFittingLibraryTest {
    private static void assertMentions(String message, String... parts) {
        for (String part : parts) {
            assertTrue(message.contains(part), "'" + part + "' in: " + message);
        }
    }

    /** Run with -Dos.arch=aarch64: a VM for which the jar carries nothing. */
    @Test
    void anArchitectureWithoutABundledLibraryIsNamed() {
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, TavroHIDOper::new);
        assertMentions(e.getMessage(),
                "no native library Dalvex for this VM: Linux, aarch64, 64-bit",
                "tried java.library.path: ", "the jar: it carries libraries for linux-x86-64,"
                        + " windows-x86 and windows-x86-64 only");
    }

    /** Run with the cache property naming a directory that others may write to. */
    @Test
    void aCacheDirectoryOthersMayWriteIsRefused() throws Exception {
        Path shared = Paths.get(System.getProperty(NativeLibraries.CACHE_PROPERTY));
        Files.createDirectories(shared);
        Files.setPosixFilePermissions(shared, PosixFilePermissions.fromString("rwxrwxrwx"));
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> Wendrake.DownloadConfigFile(null, 0, 0, 0, 0, 0, 0, null));
        assertMentions(e.getMessage(),
                "no native library Pentrel for this VM: Linux, amd64, 64-bit",
                NativeLibraries.RESOURCE_ROOT + "linux-x86-64/libPentrel.so",
                shared + " is writable by other users (rwxrwxrwx)", NativeLibraries.CACHE_PROPERTY);
        assertTrue(!Files.exists(shared.resolve("libPentrel.so")), "nothing was copied there");
    }
}
