package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.javapos.natives.NativeLibraries;
import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;
import java.io.InputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Comparator;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A VM without the libraries on java.library.path loads both from the jars, into the user's
 * cache directory for this version, and replaces a copy there that is not the bundled library.
 * Run with user.home pointing at an empty directory of the test's own and XDG_CACHE_HOME unset.
 */
class LoadFromJarTest {
    private static final String VERSION = System.getProperty("jartest.version");

    static Path cache() {
        return Paths.get(System.getProperty("user.home"), ".cache", "quorvane-javapos", VERSION,
                "linux-x86-64");
    }

    @BeforeAll
    static void plantAWrongCopy() throws IOException {
        Path home = Paths.get(System.getProperty("user.home"));
        if (Files.exists(home)) {
            try (Stream<Path> old = Files.walk(home)) {
                old.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        Files.createDirectories(cache(), PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        Files.write(cache().resolve("libDalvex.so"), "not a library".getBytes("US-ASCII"));
    }

    private static byte[] bundled(String file) throws IOException {
        try (InputStream in = NativeLibraries.class.getResourceAsStream(
                NativeLibraries.RESOURCE_ROOT + "linux-x86-64/" + file)) {
            return in.readAllBytes();
        }
    }

    @Test
    void bothLibrariesLoadFromTheJarsIntoAPrivateCache() throws IOException {
        assertTrue(System.getProperty("java.library.path").isEmpty());
        assertTrue(new TavroHIDOper().Close(), "Dalvex answers");
        assertEquals(-1, Wendrake.DownloadConfigFile(null, 0, 0, 0, 0, 0, 0, null),
                "Pentrel answers (no engine: -1)");

        assertArrayEquals(bundled("libDalvex.so"),
                Files.readAllBytes(cache().resolve("libDalvex.so")),
                "the planted copy was replaced by the bundled library");
        assertArrayEquals(bundled("libPentrel.so"),
                Files.readAllBytes(cache().resolve("libPentrel.so")));
        assertEquals("rwx------",
                PosixFilePermissions.toString(Files.getPosixFilePermissions(cache())));
        try (Stream<Path> left = Files.list(cache())) {
            assertEquals(2, left.count(), "no partial copy is left behind");
        }
    }
}
