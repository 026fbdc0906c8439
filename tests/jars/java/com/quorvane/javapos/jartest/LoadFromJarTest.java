package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A VM without the libraries on java.library.path loads both from the jars, into the user's
 * cache directory, as copies named by their content. Run with user.home pointing at a directory
 * of the test's own and XDG_CACHE_HOME unset.
 */
class LoadFromJarTest {
    private static final long HOURS = 3600_000L;
    private static String dalvex;
    private static String pentrel;

    static Path cache() {
        return Paths.get(System.getProperty("user.home"), ".cache", "quorvane-javapos",
                "linux-x86-64");
    }

    static byte[] bundled(String file) throws IOException {
        try (InputStream in = TavroHIDOper.class.getResourceAsStream(
                     "/com/quorvane/javapos/natives/linux-x86-64/" + file)) {
            return in.readAllBytes();
        }
    }

    private static void plant(String file, String text, long ageMillis) throws IOException {
        Path path = cache().resolve(file);
        Files.write(path, text.getBytes("US-ASCII"));
        Files.setLastModifiedTime(path, FileTime.fromMillis(System.currentTimeMillis() - ageMillis));
    }

    /**
     * What earlier runs and other versions may have left: a damaged copy under this content's
     * name, copies of other contents (one a running VM of another version touched just now),
     * the partial copy of a killed VM, and a file that is not the loader's.
     */
    @BeforeAll
    static void plantWhatOthersLeft() throws Exception {
        Path home = Paths.get(System.getProperty("user.home"));
        if (Files.exists(home)) {
            try (Stream<Path> old = Files.walk(home)) {
                old.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        Files.createDirectories(cache(), PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        dalvex = FreshLoader.contentName("libDalvex", bundled("libDalvex.so"), ".so");
        pentrel = FreshLoader.contentName("libPentrel", bundled("libPentrel.so"), ".so");
        plant(dalvex, "not a library", 0);
        plant("libDalvex-0123456789abcdef.so", "an old version", 2 * HOURS);
        plant("libDalvex-fedcba9876543210.so", "a version in use", 0);
        plant(pentrel + ".1234567.part", "half a libr", 2 * HOURS);
        plant("notes.txt", "the user's", 2 * HOURS);
    }

    private static Set<String> files(Path directory) throws IOException {
        try (Stream<Path> list = Files.list(directory)) {
            return list.map(p -> p.getFileName().toString())
                    .collect(Collectors.toCollection(TreeSet::new));
        }
    }

    @Test
    void bothLibrariesLoadFromTheJarsIntoCopiesNamedByTheirContent() throws Exception {
        assertTrue(System.getProperty("java.library.path").isEmpty());
        assertTrue(new TavroHIDOper().Close(), "Dalvex answers");
        assertEquals(-1, Wendrake.DownloadConfigFile(null, 0, 0, 0, 0, 0, 0, null),
                "Pentrel answers (no engine: -1)");

        assertArrayEquals(bundled("libDalvex.so"), Files.readAllBytes(cache().resolve(dalvex)),
                "the damaged copy was replaced by the bundled library");
        assertArrayEquals(bundled("libPentrel.so"), Files.readAllBytes(cache().resolve(pentrel)));
        assertEquals(new TreeSet<>(Arrays.asList(dalvex, pentrel,
                             "libDalvex-fedcba9876543210.so", "notes.txt")),
                files(cache()),
                "the old version's copy and the partial copy are gone; a recent copy of another"
                        + " version and the user's file stay");
        assertTrue(FreshLoader.mapped(cache().resolve(dalvex).toString()).contains(dalvex),
                "the VM maps the checked copy");
        assertEquals("rwx------",
                PosixFilePermissions.toString(Files.getPosixFilePermissions(cache())));
    }

    /** Each class loader of a redeploy gets a copy of its own, and each copy works. */
    @Test
    void eachClassLoaderLoadsACopyOfItsOwn() throws Exception {
        Path directory = Paths.get(System.getProperty("user.home"), "loaders");
        System.setProperty("com.quorvane.javapos.natives.cache", directory.toString());
        try {
            for (int round = 0; round < 3; ++round) {
                Class<?> hid = FreshLoader.initialise(TavroHIDOper.class.getName(),
                        TavroHIDOper.class);
                assertNotEquals(TavroHIDOper.class, hid);
                Object device = hid.getConstructor().newInstance();
                assertEquals(true, hid.getMethod("Close").invoke(device), "round " + round);
            }
        } finally {
            System.clearProperty("com.quorvane.javapos.natives.cache");
        }
        String stem = dalvex.substring(0, dalvex.length() - ".so".length());
        assertEquals(new TreeSet<>(Arrays.asList(dalvex, stem + "-1.so",
                             stem + "-2.so")),
                files(directory));
        for (String copy : files(directory)) {
            assertTrue(FreshLoader.mapped(directory.resolve(copy).toString()).contains(copy),
                    copy + " is mapped");
        }
    }
}
