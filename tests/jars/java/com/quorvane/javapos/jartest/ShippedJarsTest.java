package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.quorvane.javapos.natives.NativeLibraries;
import java.io.DataInputStream;
import java.io.File;
import java.io.IOException;
import java.util.Enumeration;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/**
 * Every class of every shipped jar loads on Java 8, and the libraries' jars carry their natives.
 * jartest.jars lists the jars (path separator), jartest.natives the platforms the two libraries'
 * jars must carry (commas).
 */
class ShippedJarsTest {
    private static final int JAVA_8 = 52;

    @Test
    void everyClassIsJava8() throws IOException {
        String[] jars = System.getProperty("jartest.jars").split(File.pathSeparator);
        assertEquals(4, jars.length, "the two libraries' jars and the two demos'");
        for (String jar : jars) {
            int classes = 0;
            try (JarFile file = new JarFile(jar)) {
                for (Enumeration<JarEntry> e = file.entries(); e.hasMoreElements();) {
                    JarEntry entry = e.nextElement();
                    if (!entry.getName().endsWith(".class")) continue;
                    try (DataInputStream in = new DataInputStream(file.getInputStream(entry))) {
                        assertEquals(0xCAFEBABE, in.readInt(), entry.getName());
                        in.readUnsignedShort();
                        assertEquals(JAVA_8, in.readUnsignedShort(), jar + "!" + entry.getName());
                    }
                    ++classes;
                }
            }
            assertFalse(classes == 0, jar + " has classes");
        }
    }

    @Test
    void theLibrariesJarsCarryTheirNatives() throws IOException {
        for (String jar : System.getProperty("jartest.jars").split(File.pathSeparator)) {
            String library = jar.endsWith("TavroHIDOper.jar") ? "Dalvex"
                    : jar.endsWith("pentrel.jar") ? "Pentrel" : null;
            if (library == null) continue;
            try (JarFile file = new JarFile(jar)) {
                for (String platform : System.getProperty("jartest.natives").split(",")) {
                    String name = platform.startsWith("windows") ? library + ".dll"
                                                                 : "lib" + library + ".so";
                    String resource = NativeLibraries.RESOURCE_ROOT.substring(1) + platform + "/"
                            + name;
                    assertNotNull(file.getJarEntry(resource), jar + " carries " + resource);
                }
            }
        }
    }
}
