package com.quorvane.javapos.wendrake;

/**
 * Runs the jobs of the scanner's configuration engine: downloading a configuration file,
 * uploading a configuration file and flashing a scanner file.
 *
 * <p>The methods are served by the native library {@code Pentrel} ({@code Pentrel.dll} on
 * Windows, {@code libPentrel.so} on Linux), loaded when this class is initialised: from {@code
 * java.library.path} if it is there, else the copy bundled in this jar (the system property
 * {@code com.quorvane.javapos.natives.prefer=jar} turns the order round); if neither fits the VM,
 * initialisation fails with an {@link UnsatisfiedLinkError} that names the places tried.
 *
 * <p>The configuration engine is a separate library that the IT team installs: {@code
 * Wendrake.dll} on Windows, {@code libWendrake.so} on Linux. Every call loads it by that bare
 * file name, so the platform's library search order decides which file is used (on Windows the
 * application's directory, the system directories, the current directory and {@code PATH}; on
 * Linux {@code LD_LIBRARY_PATH}, then the directory of {@code libPentrel.so}, then the system's
 * library directories). A bridge loaded from the jar lies in a cache directory of its own, so on
 * Linux the engine then belongs in a system library directory or on {@code LD_LIBRARY_PATH}. The call runs one job, unloads the engine and returns; nothing is kept
 * from one call to the next.
 *
 * <h2>Arguments, shared by the three methods</h2>
 *
 * <ul>
 *   <li>{@code file}: the file the job works on, as the engine expects to see it. Required: a
 *       null {@code file} fails the call. At most 1254 UTF-16 chars ({@link String#length()});
 *       a longer one fails the call, so the engine never sees a shortened name.
 *   <li>{@code param1} to {@code param6}: passed to the engine bit for bit; what they mean is the
 *       engine's business.
 *   <li>{@code text}: an optional text for the job; null stands for the empty string. At most
 *       1254 UTF-16 chars, or the call fails.
 * </ul>
 *
 * <p>Both strings reach the engine as exactly their UTF-16 chars followed by a zero char:
 * accented letters and supplementary characters (as their surrogate pairs) arrive unchanged; a
 * U+0000 inside a string ends it as far as the engine is concerned.
 *
 * <h2>Result</h2>
 *
 * <p>-1 when the bridge fails: the engine library cannot be loaded, it lacks the method's entry
 * point, {@code file} is null, or a string is too long; in those cases the engine does not run.
 * -1 also when the engine ran and reported no status. Otherwise the status the engine reported,
 * unchanged, negative values included; what the values mean is defined by the engine (an engine
 * status of -1 cannot be told from a bridge failure). No method throws an exception.
 *
 * <h2>Blocking and threads</h2>
 *
 * <p>Each call runs on the calling thread and blocks until the engine's job is over; {@link
 * #FlashScannerFile} then blocks 10 seconds more, but only when the engine ran. Do not call these
 * methods on a thread that must stay responsive (an event dispatch thread, a JavaPOS event
 * callback). The bridge takes no lock and keeps no state: calls from several threads at once
 * each load the engine and run their job independently, and whether the engine accepts
 * overlapping jobs is up to the engine; serialise the calls unless it says so.
 */
public final class Wendrake {
    static {
        NativeLibraries.load("Pentrel", Wendrake.class);
    }

    private Wendrake() {}

    /**
     * Downloads a configuration file through the engine's {@code DownloadConfigFile} job.
     *
     * @param file the configuration file; required, at most 1254 UTF-16 chars
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars
     * @return the engine's status, or -1 when the bridge failed or the engine reported none
     */
    public static native int DownloadConfigFile(
            String file,
            int param1,
            int param2,
            int param3,
            int param4,
            int param5,
            int param6,
            String text);

    /**
     * Uploads a configuration file through the engine's {@code UploadConfigFile} job.
     *
     * @param file the configuration file; required, at most 1254 UTF-16 chars
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars
     * @return the engine's status, or -1 when the bridge failed or the engine reported none
     */
    public static native int UploadConfigFile(
            String file,
            int param1,
            int param2,
            int param3,
            int param4,
            int param5,
            int param6,
            String text);

    /**
     * Flashes a scanner file through the engine's {@code FlashScannerFile} job, then waits 10
     * seconds before returning. The wait follows only a job that ran: a call that fails before
     * the engine runs returns at once.
     *
     * @param file the scanner file; required, at most 1254 UTF-16 chars
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars
     * @return the engine's status, or -1 when the bridge failed or the engine reported none
     */
    public static native int FlashScannerFile(
            String file,
            int param1,
            int param2,
            int param3,
            int param4,
            int param5,
            int param6,
            String text);
}
