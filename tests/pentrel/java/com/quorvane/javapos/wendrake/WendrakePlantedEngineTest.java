package com.quorvane.javapos.wendrake;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Run in a working directory that holds a planted engine, which announces itself by creating
 * "planted-engine-ran" there, under some LD_LIBRARY_PATH. The bridge comes from this build's jar,
 * copied into the directory that com.quorvane.javapos.natives.cache names; the real engine lies
 * beside it when WENDRAKE_BESIDE_ENGINE names the file to put there.
 */
class WendrakePlantedEngineTest {
    private static final Path MARKER = Path.of("planted-engine-ran");
    private final EngineLog engine = EngineLog.fromEnvironment();

    private static String besideEngine() {
        String engine = System.getenv("WENDRAKE_BESIDE_ENGINE");
        return engine == null ? "" : engine;
    }

    @BeforeAll
    static void placeTheBridgesDirectory() throws IOException {
        assertTrue(Files.exists(Path.of("libWendrake.so")), "no planted engine in the working directory");
        Files.deleteIfExists(MARKER);
        Path bridge = Path.of(System.getProperty("com.quorvane.javapos.natives.cache"));
        if (Files.exists(bridge)) {
            try (Stream<Path> old = Files.walk(bridge)) {
                for (Path path : old.sorted(Comparator.reverseOrder()).toList()) {
                    Files.delete(path);
                }
            }
        }
        Files.createDirectories(bridge, PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        if (!besideEngine().isEmpty()) {
            Files.copy(Path.of(besideEngine()), bridge.resolve("libWendrake.so"));
        }
    }

    @Test
    void onlyTheEngineBesideTheBridgeIsEverLoaded() throws IOException {
        for (WendrakeJobTest.Job job : List.of(WendrakeJobTest.DOWNLOAD, WendrakeJobTest.UPLOAD)) {
            engine.reset("5");
            int status = job.run("a.cfg", 1, 2, 3, 4, 5, 6, null);
            assertFalse(Files.exists(MARKER), "the planted engine was loaded");
            if (besideEngine().isEmpty()) {
                assertEquals(-1, status);
                assertEquals(List.of(), engine.events());
            } else {
                assertEquals(5, status);
                assertEquals("a.cfg", engine.onlyCall().file());
            }
        }
        Path bridge = Path.of(System.getProperty("com.quorvane.javapos.natives.cache"));
        try (Stream<Path> files = Files.list(bridge)) {
            assertTrue(files.anyMatch(f -> f.getFileName().toString().startsWith("libPentrel-")),
                    "the bridge was not loaded from the jar into " + bridge);
        }
    }
}
