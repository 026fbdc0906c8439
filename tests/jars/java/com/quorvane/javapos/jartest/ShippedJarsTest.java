package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.DataInputStream;
import java.io.File;
import java.io.IOException;
import java.nio.file.Paths;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/**
 * Every class of every shipped jar loads on Java 8, the libraries' jars carry their natives, and
 * the manifests say what each jar is. jartest.jars lists the jars (path separator),
 * jartest.natives the platforms the two libraries' jars must carry (commas), jartest.version the
 * version.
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
                    String resource = "com/quorvane/javapos/natives/" + platform + "/" + name;
                    assertNotNull(file.getJarEntry(resource), jar + " carries " + resource);
                }
            }
        }
    }

    /**
     * Every jar names itself, its version and vendor and its module; no package is in two jars
     * (the module path refuses that); the demos run with java -jar beside the libraries' jars.
     */
    @Test
    void theManifestsSayWhatEachJarIs() throws IOException {
        Map<String, String> packageOwners = new HashMap<>();
        Set<String> modules = new HashSet<>();
        Set<String> names = new HashSet<>();
        String[] jars = System.getProperty("jartest.jars").split(File.pathSeparator);
        for (String jar : jars) names.add(Paths.get(jar).getFileName().toString());
        for (String jar : jars) {
            try (JarFile file = new JarFile(jar)) {
                Attributes main = file.getManifest().getMainAttributes();
                assertNotNull(main.getValue("Implementation-Title"), jar);
                assertEquals(System.getProperty("jartest.version"),
                        main.getValue("Implementation-Version"), jar);
                assertEquals("Quorvane", main.getValue("Implementation-Vendor"), jar);
                String module = main.getValue("Automatic-Module-Name");
                assertNotNull(module, jar);
                assertTrue(modules.add(module), module + " named twice");
                for (Enumeration<JarEntry> e = file.entries(); e.hasMoreElements();) {
                    String name = e.nextElement().getName();
                    if (!name.endsWith(".class")) continue;
                    String pkg = name.substring(0, name.lastIndexOf('/'));
                    String owner = packageOwners.putIfAbsent(pkg, jar);
                    assertTrue(owner == null || owner.equals(jar),
                            pkg + " is in " + owner + " and " + jar);
                }
                String mainClass = main.getValue("Main-Class");
                if (!jar.endsWith("Demo.jar")) continue;
                assertNotNull(file.getJarEntry(mainClass.replace('.', '/') + ".class"), jar);
                assertTrue(names.contains(main.getValue("Class-Path")),
                        jar + " Class-Path " + main.getValue("Class-Path"));
                assertEquals("ALL-UNNAMED", main.getValue("Enable-Native-Access"), jar);
            }
        }
    }
}
