package com.quorvane.javapos.wendrake;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Run where no engine can be found by its file name. */
class WendrakeEngineMissingTest {
    private final EngineLog engine = EngineLog.fromEnvironment();

    @BeforeEach
    void resetEngine() {
        engine.reset("0");
    }

    static Stream<Arguments> calls() {
        return Stream.of(
                Arguments.of("DownloadConfigFile", WendrakeJobTest.DOWNLOAD, "a.cfg"),
                Arguments.of("UploadConfigFile", WendrakeJobTest.UPLOAD, "a.cfg"),
                Arguments.of("FlashScannerFile", WendrakeJobTest.FLASH, "scanner.bin"),
                Arguments.of("FlashScannerFile, null file", WendrakeJobTest.FLASH, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("calls")
    void everyJobFailsAtOnce(String name, WendrakeJobTest.Job job, String file) {
        long start = System.nanoTime();
        assertEquals(-1, job.run(file, 1, 2, 3, 4, 5, 6, "t"));
        assertTrue(System.nanoTime() - start < WendrakeJobTest.NO_WAIT_BOUND_NANOS, "no wait");
        assertEquals(List.of(), engine.events(), "no engine may have been loaded");
    }
}
