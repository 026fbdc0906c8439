package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** When no library fits, the error names the VM and every place tried. */
class NoFittingLibraryTest {
    static final String CACHE_PROPERTY = "com.quorvane.javapos.natives.cache";

    static void assertMentions(String message, String... parts) {
        for (String part : parts) {
            assertTrue(message.contains(part), "'" + part + "' in: " + message);
        }
    }

    /**
     * Run with -Dos.arch set to another architecture and jartest.tried to what the error must
     * name: the platform chosen (whether the jar carries its library or not), or the platforms
     * the loader knows.
     */
    @Test
    void theArchitectureDecidesThePlatformTried() {
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, TavroHIDOper::new);
        assertMentions(e.getMessage(),
                "no native library Dalvex for this VM: Linux, " + System.getProperty("os.arch")
                        + ", 64-bit",
                "tried java.library.path: ", System.getProperty("jartest.tried"));
    }

    /**
     * Run with jartest.run naming a scratch directory: a cache directory others may write to, or
     * under one that is not sticky, is refused, the error says who may write it and how to name
     * another, and nothing is copied there. Each case loads Pentrel in a class loader of its own.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "shared      | rwxrwxrwx | shared      | by its group and by other users (rwxrwxrwx)",
        "open/cache  | rwxrwxrwx | open        | by its group and by other users (rwxrwxrwx)",
        "group/cache | rwxrwx--- | group       | by its group (rwxrwx---)",
        "others      | rwxr-xrwx | others      | by other users (rwxr-xrwx)"})
    void aCacheDirectoryOthersMayWriteIsRefused(String cache, String mode, String refused,
            String who) throws Exception {
        Path run = Paths.get(System.getProperty("jartest.run"));
        Path directory = run.resolve(cache);
        Files.createDirectories(directory);
        Files.setPosixFilePermissions(run.resolve(refused), PosixFilePermissions.fromString(mode));
        System.setProperty(CACHE_PROPERTY, directory.toString());
        try {
            UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                    () -> FreshLoader.initialise(Wendrake.class.getName(), Wendrake.class));
            assertMentions(e.getMessage(),
                    "no native library Pentrel for this VM: Linux, amd64, 64-bit",
                    "/com/quorvane/javapos/natives/linux-x86-64/libPentrel.so",
                    run.toRealPath().resolve(refused) + " is writable " + who,
                    "name a directory that belongs to this user and that no other user may"
                            + " write, on a file system mounted with exec, with -D"
                            + CACHE_PROPERTY + "=<directory>");
            try (java.util.stream.Stream<Path> files = Files.list(directory)) {
                assertFalse(files.findAny().isPresent(), "nothing was copied there");
            }
        } finally {
            System.clearProperty(CACHE_PROPERTY);
        }
    }
}
