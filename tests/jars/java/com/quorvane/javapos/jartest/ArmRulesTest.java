package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Which bundled platform a VM gets, 32-bit ARM above all: OpenJDK says "arm" on soft-float and
 * hard-float systems alike, and the linux-arm libraries fit only hard-float ARMv7 VMs.
 */
class ArmRulesTest {
    private static final String[] PROPERTIES =
            {"os.name", "os.arch", "sun.arch.data.model", "sun.arch.abi"};

    /**
     * The VM's properties decide. This VM's own executable (not ARM) and CPU model leave the
     * 32-bit ARM cases to the properties.
     */
    @ParameterizedTest(name = "{0}, {1}, {2}-bit, abi {3}: {4}")
    @CsvSource(delimiter = '|', value = {
        "Linux      | arm     | 32 | gnueabihf | linux-arm",
        "Linux      | arm     | 32 |           | linux-arm",
        "Linux      | armv7l  | 32 |           | linux-arm",
        "Linux      | armhf   | 32 |           | linux-arm",
        "Linux      | arm     | 32 | gnueabi   |",
        "Linux      | armel   | 32 |           |",
        "Linux      | armv6l  | 32 |           |",
        "Linux      | arm     | 64 |           |",
        "Linux      | aarch64 | 64 |           | linux-aarch64",
        "Linux      | aarch64 | 32 |           |",
        "Linux      | amd64   | 64 |           | linux-x86-64",
        "Linux      | x86     | 32 |           |",
        "Windows 10 | x86     | 32 |           | windows-x86",
        "Windows 10 | amd64   | 64 |           | windows-x86-64",
        "Windows 10 | arm     | 32 |           |",
        "FreeBSD    | arm     | 32 | gnueabihf |"})
    void theVmGetsItsPlatform(String os, String arch, String model, String abi, String platform) {
        String[] saved = new String[PROPERTIES.length];
        for (int i = 0; i < PROPERTIES.length; ++i)
            saved[i] = System.getProperty(PROPERTIES[i]);
        try {
            set("os.name", os);
            set("os.arch", arch);
            set("sun.arch.data.model", model);
            set("sun.arch.abi", abi);
            assertEquals(platform, NativeLibraries.platform());
        } finally {
            for (int i = 0; i < PROPERTIES.length; ++i)
                set(PROPERTIES[i], saved[i]);
        }
    }

    /**
     * A 32-bit ARM VM that cannot load the linux-arm libraries is told why: the header's float
     * ABI flags (0x400 hard, 0x200 soft) speak where the VM sets no sun.arch.abi, and the CPU
     * model, from /proc/cpuinfo of a recent or an old kernel, rules out CPUs before ARMv7.
     */
    @ParameterizedTest(name = "{0}, abi {1}, machine {2} flags {3}, {4}: {5}")
    @CsvSource(delimiter = '|', value = {
        "arm    |           | 40 | 0x05000400 | model name\t: ARMv7 Processor rev 4 (v7l)\\nBogoMIPS\t: 38.40 |",
        "arm    |           | 40 | 0x05000400 | model name\t: ARMv8 Processor rev 4 (v8l) |",
        "arm    |           | 40 | 0x05000200 | model name\t: ARMv7 Processor rev 4 (v7l) | the VM's executable is built for the soft-float ARM ABI (armel)",
        "arm    | ''        | 40 | 0x05000200 |                                           | the VM's executable is built for the soft-float ARM ABI (armel)",
        "arm    |           | 40 | 0x05000000 |                                           |",
        "arm    |           | 62 | 0x00000200 | model name\t: Intel(R) Xeon(R) CPU        |",
        "arm    | gnueabihf | 40 | 0x05000200 |                                           |",
        "arm    | gnueabi   |    |            |                                           | sun.arch.abi gnueabi is a soft-float ARM VM",
        "arm    |           | 40 | 0x05000400 | processor\t: 0\\nmodel name\t: ARMv6-compatible processor rev 7 (v6l)\\n | the CPU is v6l (ARMv6-compatible processor rev 7 (v6l)), and the jar's linux-arm libraries need ARMv7",
        "arm    |           | 40 | 0x05000400 | Processor\t: ARMv6-compatible processor rev 7 (v6l)\\nBogoMIPS\t: 697.95 | the CPU is v6l",
        "arm    |           |    |            | model name\t: Feroceon 88FR131 rev 1 (v5l) | the CPU is v5l",
        "armel  |           |    |            |                                           | os.arch armel is a soft-float ARM VM",
        "armv5tel |         |    |            |                                           | os.arch armv5tel is a soft-float ARM VM",
        "armv6l |           | 40 | 0x05000400 |                                           | os.arch armv6l is an ARMv6 VM"})
    void aVmThatTheLibrariesDoNotFitIsToldWhy(String arch, String abi, Integer machine,
            String flags, String cpuinfo, String refusal) {
        byte[] header = null;
        if (machine != null) {
            header = new byte[52];
            header[0] = 0x7f;
            header[1] = 'E';
            header[2] = 'L';
            header[3] = 'F';
            header[4] = (byte) (machine == 40 ? 1 : 2); // ELFCLASS32 for ARM
            header[5] = 1; // little-endian
            header[18] = (byte) (int) machine;
            int value = Integer.decode(flags);
            for (int i = 0; i < 4; ++i)
                header[36 + i] = (byte) (value >>> (8 * i));
        }
        String model = cpuinfo == null ? null
                : NativeLibraries.cpuModel(
                        cpuinfo.replace("\\n", "\n").getBytes(StandardCharsets.ISO_8859_1));
        String said = NativeLibraries.armRefusal(arch, abi, header, model);
        if (refusal == null) {
            assertNull(said);
        } else {
            assertTrue(said != null && said.contains(refusal), "'" + refusal + "' in: " + said);
        }
    }

    private static void set(String property, String value) {
        if (value == null)
            System.clearProperty(property);
        else
            System.setProperty(property, value);
    }
}
