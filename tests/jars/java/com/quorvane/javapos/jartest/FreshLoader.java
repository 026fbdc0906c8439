package com.quorvane.javapos.jartest;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.CRC32;

/**
 * Loads the jar of a library class into a class loader of its own, as an application server's
 * redeploy does: its class initialises anew and loads the native library again.
 */
public final class FreshLoader {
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

    /** The name the loader gives a copy of {@code bytes}: their CRC-32 and size, in hex. */
    static String contentName(String stem, byte[] bytes, String suffix) {
        CRC32 crc = new CRC32();
        crc.update(bytes);
        return stem + "-" + String.format("%08x%08x", crc.getValue(), bytes.length) + suffix;
    }

    /**
     * Prints the name the loader gives the copy of Dalvex in the jar {@code args[0]}, for the
     * scripts that plant files under it.
     */
    public static void main(String[] args) throws Exception {
        try (java.util.zip.ZipFile jar = new java.util.zip.ZipFile(args[0])) {
            java.util.zip.ZipEntry entry =
                    jar.getEntry("com/quorvane/javapos/natives/linux-x86-64/libDalvex.so");
            System.out.println(
                    contentName("libDalvex", jar.getInputStream(entry).readAllBytes(), ".so"));
        }
    }
}
