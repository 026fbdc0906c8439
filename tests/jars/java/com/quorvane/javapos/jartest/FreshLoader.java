package com.quorvane.javapos.jartest;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Loads the jar of a library class into a class loader of its own, as an application server's
 * redeploy does: its class initialises anew and loads the native library again.
 */
final class FreshLoader {
    private FreshLoader() {}

    /** Initialises {@code className} from the jar {@code jarOf} came from, in a new loader. */
    static Class<?> initialise(String className, Class<?> jarOf) throws ClassNotFoundException {
        URL jar = jarOf.getProtectionDomain().getCodeSource().getLocation();
        ClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
        return Class.forName(className, true, loader);
    }

    /** The lines of /proc/self/maps that map a file whose path contains {@code part}. */
    static String mapped(String part) throws java.io.IOException {
        try (Stream<String> lines = Files.lines(Paths.get("/proc/self/maps"))) {
            return lines.filter(l -> l.contains(part)).collect(Collectors.joining("\n"));
        }
    }

    /** The name the loader gives a copy of {@code bytes}: its SHA-256, first 16 hex digits. */
    static String contentName(String stem, byte[] bytes, String suffix) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) {
            hex.append(String.format("%02x", b & 0xFF));
        }
        return stem + "-" + hex.substring(0, 16) + suffix;
    }
}
