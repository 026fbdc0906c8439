package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.javapos.usb.TavroHIDOper;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import org.junit.jupiter.api.Test;

/**
 * With Dalvex both on java.library.path and in the jar, the preference setting decides which is
 * loaded, and the diagnostic switch says which and why. Run with java.library.path naming the
 * build's library, the debug switch on, and jartest.loaded (the directory the loaded library
 * must lie in) and jartest.said (what the diagnostics must say).
 */
class PreferenceTest {
    @Test
    void theSettingChoosesTheCopyAndTheDiagnosticsSayWhy() throws Exception {
        ByteArrayOutputStream said = new ByteArrayOutputStream();
        PrintStream err = System.err;
        System.setErr(new PrintStream(said, true, "UTF-8"));
        try {
            new TavroHIDOper().Close();
        } finally {
            System.setErr(err);
        }
        String diagnostics = said.toString("UTF-8");
        err.print(diagnostics);
        String where = FreshLoader.mapped("libDalvex");
        assertTrue(where.contains(System.getProperty("jartest.loaded") + "/libDalvex"), where);
        assertEquals(1, where.lines().map(l -> l.replaceAll(".* ", "")).distinct().count(),
                "one libDalvex mapped: " + where);
        for (String part : System.getProperty("jartest.said").split("\\|")) {
            assertTrue(diagnostics.contains("[quorvane-javapos natives] Dalvex: " + part),
                    "'" + part + "' in:\n" + diagnostics);
        }
    }
}
