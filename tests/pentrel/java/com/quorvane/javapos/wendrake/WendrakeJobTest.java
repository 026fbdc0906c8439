package com.quorvane.javapos.wendrake;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The three jobs with the reference engine present. */
class WendrakeJobTest {
    /** The shared signature of the three native methods. */
    interface Job {
        int run(String file, int p1, int p2, int p3, int p4, int p5, int p6, String text);
    }

    static final Job DOWNLOAD = Wendrake::DownloadConfigFile;
    static final Job UPLOAD = Wendrake::UploadConfigFile;
    static final Job FLASH = Wendrake::FlashScannerFile;
    static final long NO_WAIT_BOUND_NANOS = Duration.ofSeconds(5).toNanos();
    static final long FLASH_WAIT_NANOS = Duration.ofSeconds(10).toNanos();
    static final String SUPPLEMENTARY = "\uD83D\uDE00"; // U+1F600, two UTF-16 units
    static final String ACCENTED = "R\u00e9glages_\u00dcberpr\u00fcfung_\u00f1.cfg";

    private final EngineLog engine = EngineLog.fromEnvironment();

    @BeforeEach
    void resetEngine() {
        engine.reset("0");
    }

    static Stream<Arguments> quickJobs() {
        return Stream.of(
                Arguments.of("DownloadConfigFile", DOWNLOAD),
                Arguments.of("UploadConfigFile", UPLOAD));
    }

    static Stream<Arguments> intsInBlockOrder() {
        return quickJobs()
                .flatMap(job -> Stream.of(
                        Arguments.of(job.get()[0], job.get()[1],
                                new int[] {1, 2, 3, 4, 5, 6}, new int[] {1, 2, 4, 3, 1, 6, 5}),
                        Arguments.of(job.get()[0], job.get()[1],
                                new int[] {Integer.MIN_VALUE, -1, 0, Integer.MAX_VALUE, 0x12345678, -2},
                                new int[] {Integer.MIN_VALUE, -1, Integer.MAX_VALUE, 0, 1, -2, 0x12345678})));
    }

    /** Fails when the engine was unloaded longer than the bound before the call returned. */
    private void assertReturnedAtOnceAfterUnload() {
        long sinceUnload = System.nanoTime() - engine.unloadedNanos();
        assertTrue(sinceUnload < NO_WAIT_BOUND_NANOS, "returned " + sinceUnload + " ns after the unload");
    }

    // The quick jobs' rows also show that neither job waits once the engine is gone.
    @ParameterizedTest(name = "{0} {2}")
    @MethodSource("intsInBlockOrder")
    void blockHoldsTheIntsInTheEngineOrder(String entryPoint, Job job, int[] p, int[] block) {
        assertEquals(0, job.run("a.cfg", p[0], p[1], p[2], p[3], p[4], p[5], null));
        assertReturnedAtOnceAfterUnload();

        EngineLog.Call call = engine.onlyCall();
        assertAll(
                () -> assertEquals(entryPoint, call.entryPoint()),
                () -> assertArrayEquals(block, call.ints(), "param1 param2 param4 param3 fixedOne param6 param5"),
                () -> assertEquals("a.cfg", call.file()),
                () -> assertArrayEquals(new int[] {0}, call.zeros()));
    }

    @Test
    void everyTextIsAWritableBufferOfTheCallAndEmptyTextOneSharedString() {
        DOWNLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, null);
        EngineLog.Call first = engine.onlyCall();
        engine.reset("0");
        UPLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, "");
        EngineLog.Call second = engine.onlyCall();

        String shared = first.emptyTextAddress();
        assertAll(
                () -> assertNotEquals(shared, first.textAddress()),
                () -> assertNotEquals(shared, second.textAddress()),
                () -> assertEquals(shared, second.emptyTextAddress()),
                () -> assertEquals("", first.text()),
                () -> assertEquals("", second.text()),
                () -> assertEquals("", first.emptyText()));
    }

    // The engine writes into its text after logging it: a null text must not be read-only
    // memory (the VM would die), nor memory that the next call sees again.
    @Test
    void anEngineMayWriteIntoItsTextWhenTheTextIsNull() {
        engine.scribbleOnText();
        assertEquals(0, DOWNLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, null));
        assertEquals("", engine.onlyCall().text());
        engine.reset("0");
        engine.scribbleOnText();
        assertEquals(0, UPLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, null));
        assertEquals("", engine.onlyCall().text(), "the next call's text is zeroed afresh");
    }

    static Stream<Arguments> strings() {
        return Stream.of(
                Arguments.of("ascii", "C:\\config\\scanner.cfg", "C:\\config\\scanner.cfg"),
                Arguments.of("empty", "", ""),
                Arguments.of("accented letters", ACCENTED, ACCENTED),
                Arguments.of("supplementary character", "scan" + SUPPLEMENTARY + ".cfg",
                        "scan" + SUPPLEMENTARY + ".cfg"),
                Arguments.of("1254 units", "x".repeat(1254), "x".repeat(1254)),
                Arguments.of("1254 units ending in a surrogate pair",
                        "x".repeat(1252) + SUPPLEMENTARY, "x".repeat(1252) + SUPPLEMENTARY));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("strings")
    void stringsArriveAsTheirOwnUtf16Units(String name, String sent, String received) {
        assertEquals(0, UPLOAD.run(sent, 1, 2, 3, 4, 5, 6, sent));

        EngineLog.Call call = engine.onlyCall();
        assertEquals(received, call.file());
        assertEquals(received, call.text());
        assertEquals("", call.emptyText());
    }

    static Stream<Arguments> refused() {
        String units1255 = "y".repeat(1255);
        String codePoints1254 = "y".repeat(1253) + SUPPLEMENTARY; // 1255 units
        return Stream.of(
                Arguments.of("null file", null, "t"),
                Arguments.of("file of 1255 units", units1255, null),
                Arguments.of("file of 1254 code points in 1255 units", codePoints1254, "t"),
                Arguments.of("text of 1255 units", "a.cfg", units1255),
                Arguments.of("text far too long", "a.cfg", "z".repeat(100_000)),
                // The engine would read a shorter string than the one the application checked.
                Arguments.of("file with U+0000 inside", "good.cfg\u0000../../etc", "t"),
                Arguments.of("file a U+0000 b", "a\u0000b", null),
                Arguments.of("file only U+0000", "\u0000", "t"),
                Arguments.of("text ending in U+0000", "a.cfg", "t\u0000"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void aRefusedArgumentFailsAtOnceWithoutLoadingTheEngine(String name, String file, String text) {
        engine.reset("7");
        for (Job job : List.of(DOWNLOAD, UPLOAD, FLASH)) {
            long start = System.nanoTime();
            assertEquals(-1, job.run(file, 1, 2, 3, 4, 5, 6, text));
            assertTrue(System.nanoTime() - start < NO_WAIT_BOUND_NANOS, "no wait");
        }
        assertEquals(List.of(), engine.events(), "no engine may have been loaded");
    }

    @ParameterizedTest
    @ValueSource(strings = {"0", "1", "42", "-2", "-1", "-2147483648", "2147483647"})
    void theEngineStatusIsTheResult(String status) {
        engine.reset(status);
        assertEquals(Integer.parseInt(status), DOWNLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, "t"));
        engine.onlyCall();
    }

    @Test
    void noStatusWrittenIsMinusOne() {
        engine.reset("none");
        assertEquals(-1, UPLOAD.run("a.cfg", 1, 2, 3, 4, 5, 6, "t"));
        engine.onlyCall();
    }

    @Test
    void nothingOfOneCallSurvivesIntoTheNext() {
        for (Job job : List.of(DOWNLOAD, UPLOAD, DOWNLOAD)) {
            engine.reset("0");
            job.run("a.cfg", 1, 2, 3, 4, 5, 6, "t");
            assertEquals(1, engine.onlyCall().callsSinceLoad(), "a fresh engine on every call");
        }
    }

    // The only test that lets a flash run: the suite pays its 10 s once (the refused arguments'
    // rows show that a flash that fails returns at once). The engine writes no status there, so a
    // wait that followed only a written status would fail it, and the wait is measured from the
    // engine's unload, so a wait before the unload would fail it too.
    @Test
    void flashWaitsTenSecondsAfterTheUnloadOfAJobThatRan() {
        engine.reset("none");
        assertEquals(-1, FLASH.run("scanner.bin", 1, 2, 3, 4, 5, 6, "t"));
        long returned = System.nanoTime();

        EngineLog.Call call = engine.onlyCall();
        long unloaded = engine.unloadedNanos();
        assertAll(
                () -> assertEquals("FlashScannerFile", call.entryPoint()),
                () -> assertArrayEquals(new int[] {1, 2, 4, 3, 1, 6, 5}, call.ints()),
                () -> assertEquals("scanner.bin", call.file()),
                () -> assertEquals("t", call.text()),
                () -> assertArrayEquals(new int[] {0, 0}, call.zeros()),
                () -> assertTrue(unloaded >= call.returnedNanos(), "unloaded before the engine returned"),
                () -> assertTrue(returned - unloaded >= FLASH_WAIT_NANOS,
                        "returned " + (returned - unloaded) + " ns after the unload"));
    }
}
