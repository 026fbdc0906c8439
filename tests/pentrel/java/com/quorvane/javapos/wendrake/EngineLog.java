package com.quorvane.javapos.wendrake;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The reference engine's side of a test: the status it is told to write, and the log of what it
 * received (see tests/pentrel/engine/reference_engine.cpp for the format).
 */
final class EngineLog {
    /** One call of an entry point, as the engine saw it. */
    record Call(
            String entryPoint,
            int callsSinceLoad,
            int[] ints,
            String textAddress,
            String emptyTextAddress,
            String file,
            String text,
            String emptyText,
            int[] zeros,
            long returnedNanos) {}

    private final Path dir;

    private EngineLog(Path dir) {
        this.dir = dir;
    }

    static EngineLog fromEnvironment() {
        String dir = System.getenv("WENDRAKE_TEST_DIR");
        assertTrue(dir != null, "WENDRAKE_TEST_DIR must name the engine's log directory");
        try {
            return new EngineLog(Files.createDirectories(Path.of(dir)));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** Empties the log; the engine then writes {@code status}: a number or "none". */
    void reset(String status) {
        try {
            Files.deleteIfExists(dir.resolve("log"));
            Files.deleteIfExists(dir.resolve("unloaded"));
            Files.deleteIfExists(dir.resolve("scribble"));
            Files.writeString(dir.resolve("status"), status);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** Until the next reset, the engine writes a unit into its text after logging it. */
    void scribbleOnText() {
        try {
            Files.writeString(dir.resolve("scribble"), "");
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** The engine's CLOCK_MONOTONIC time (System.nanoTime's clock) as it was last unloaded. */
    long unloadedNanos() {
        Path stamp = dir.resolve("unloaded");
        assertTrue(Files.exists(stamp), "the engine was not unloaded");
        try {
            return Long.parseLong(Files.readString(stamp).trim());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** The first word of every line: load, call or unload. */
    List<String> events() {
        List<String> events = new ArrayList<>();
        for (String line : lines()) {
            events.add(line.split(" ", 2)[0]);
        }
        return events;
    }

    List<Call> calls() {
        List<Call> calls = new ArrayList<>();
        for (String line : lines()) {
            if (line.startsWith("call ")) {
                calls.add(parse(line));
            }
        }
        return calls;
    }

    /** The one call of the log, which must show the engine loaded, called once and unloaded. */
    Call onlyCall() {
        if (!events().equals(List.of("load", "call", "unload"))) {
            List<String> shortened = new ArrayList<>();
            for (String line : lines()) {
                shortened.add(line.length() > 80 ? line.substring(0, 80) + "..." : line);
            }
            fail("expected load, call, unload; the engine logged " + shortened);
        }
        return calls().get(0);
    }

    private List<String> lines() {
        Path log = dir.resolve("log");
        try {
            return Files.exists(log) ? Files.readAllLines(log, StandardCharsets.UTF_8) : List.of();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static Call parse(String line) {
        String[] words = line.split(" ", -1);
        Map<String, String> values = new HashMap<>();
        for (int i = 2; i < words.length; i++) {
            String[] pair = words[i].split("=", 2);
            values.put(pair[0], pair[1]);
        }
        String[] fields = values.get("fields").split(",");
        int[] ints = new int[7];
        for (int i = 0; i < 6; i++) {
            ints[i] = Integer.parseInt(fields[i]);
        }
        ints[6] = Integer.parseInt(fields[8]);
        String[] zeros = values.get("zeros").split(",");
        int[] zeroValues = new int[zeros.length];
        for (int i = 0; i < zeros.length; i++) {
            zeroValues[i] = Integer.parseInt(zeros[i]);
        }
        return new Call(
                words[1],
                Integer.parseInt(values.get("calls").trim()),
                ints,
                fields[6],
                fields[7],
                units(values.get("file")),
                units(values.get("text")),
                units(values.get("emptyText")),
                zeroValues,
                Long.parseLong(values.get("returned")));
    }

    private static String units(String hex) {
        if (hex.contains("!")) {
            fail("the engine found no terminating zero within 1255 units");
        }
        char[] chars = new char[hex.length() / 4];
        for (int i = 0; i < chars.length; i++) {
            chars[i] = (char) Integer.parseInt(hex.substring(4 * i, 4 * i + 4), 16);
        }
        return new String(chars);
    }
}
