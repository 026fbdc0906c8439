package com.quorvane.javapos.wendrake;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** Run with an engine that lacks the FlashScannerFile entry point. */
class WendrakeEntryPointMissingTest {
    private final EngineLog engine = EngineLog.fromEnvironment();

    @BeforeEach
    void resetEngine() {
        engine.reset("3");
    }

    @Test
    void aMissingEntryPointFailsAtOnceAfterUnloadingTheEngine() {
        long start = System.nanoTime();
        assertEquals(-1, WendrakeJobTest.FLASH.run("scanner.bin", 1, 2, 3, 4, 5, 6, "t"));
        assertTrue(System.nanoTime() - start < WendrakeJobTest.NO_WAIT_BOUND_NANOS, "no wait");
        assertEquals(List.of("load", "unload"), engine.events());
    }

    @Test
    void theEntryPointsItHasStillRun() {
        assertEquals(3, WendrakeJobTest.DOWNLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, "t"));
        assertEquals("DownloadConfigFile", engine.onlyCall().entryPoint());
    }
}
