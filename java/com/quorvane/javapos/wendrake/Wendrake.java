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
 * Wendrake.dll} on Windows, {@code libWendrake.so} on Linux. Every call loads it by an absolute
 * path, never by its bare name: from the directory that the environment variable {@code
 * WENDRAKE_ENGINE_DIR} names, when it is set, and from nowhere else (a relative value loads
 * nothing); otherwise from the first of these places that holds the file: on Windows the
 * directory of {@code Pentrel.dll}, the directory of the program that started the VM and the
 * system directory; on Linux the absolute directories of {@code LD_LIBRARY_PATH}, the directory of
 * {@code libPentrel.so} and the system's library directories. Neither the current directory nor
 * {@code PATH} is ever searched. The variable is read by the native library on every call, so it
 * must be in the environment the VM was started with; a system property cannot set it. The call
 * runs one job, unloads the engine and returns; nothing is kept from one call to the next.
 *
 * <h2>Arguments, shared by the three methods</h2>
 *
 * <ul>
 *   <li>{@code file}: the file the job works on, as the engine expects to see it. Required: a
 *       null {@code file} fails the call. At most 1254 UTF-16 chars ({@link String#length()})
 *       and no U+0000; any other fails the call, so the engine never sees a shortened name.
 *   <li>{@code param1} to {@code param6}: passed to the engine bit for bit; what they mean is the
 *       engine's business.
 *   <li>{@code text}: an optional text for the job; null stands for the empty string. At most
 *       1254 UTF-16 chars and no U+0000, or the call fails.
 * </ul>
 *
 * <p>Both strings reach the engine as exactly their UTF-16 chars followed by a zero char:
 * accented letters and supplementary characters (as their surrogate pairs) arrive unchanged. A
 * string that holds U+0000 fails the call, since the engine would read it only up to that char.
 *
 * <h2>Result</h2>
 *
 * <p>-1 when the bridge fails: {@code file} is null, a string is too long or holds U+0000 (the
 * engine is then not even loaded), the engine library cannot be loaded, or it lacks the method's
 * entry point; in those cases the engine does not run.
 * -1 also when the engine ran and reported no status. Otherwise the status the engine reported,
 * unchanged, negative values included; what the values mean is defined by the engine (an engine
 * status of -1 cannot be told from a bridge failure). No method throws an exception.
 *
 * <h2>Blocking and threads</h2>
 *
 * <p>Each call runs on the calling thread and blocks until the engine's job is over; {@link
 * #FlashScannerFile} then blocks 10 seconds more, but only when the engine ran. Do not call these
 * methods on a thread that must stay responsive (an event dispatch thread, a JavaPOS event
 * callback). The bridge takes no lock and keeps no state between calls.
 *
 * <p><b>Overlapping calls share one engine.</b> The platform loads a library once per process and
 * counts its users, so a call that starts while another runs gets the engine the first one loaded,
 * with whatever that job left in its memory; nothing is unloaded under a running job. The flash
 * job's 10-second wait does not keep a second job away either. This holds across class loaders,
 * since every class loader of a VM shares its one process, so a lock of one application's classes
 * does not cover another application (or a redeployed copy) in the same VM. Unless the engine's
 * maker says that it accepts overlapping jobs, serialise every call of these methods in the whole
 * VM, the 10-second wait included: hold one lock around every call, in a class that a class
 * loader common to all the applications loads (the system class path, or the application
 * server's own), or hand every job to one thread.
 *
 * <p><b>The engine runs inside this VM.</b> An engine that never returns blocks the calling thread
 * for good (no time limit, no interruption); one that crashes, or that leaves a thread of its own
 * running after its job, ends the VM with it. Where that risk is not acceptable, run the jobs in
 * a VM of their own that the service starts as a separate process.
 */
public final class Wendrake {
    static {
        NativeLibraries.load("Pentrel", Wendrake.class);
    }

    private Wendrake() {}

    /**
     * Downloads a configuration file through the engine's {@code DownloadConfigFile} job.
     *
     * @param file the configuration file; required, at most 1254 UTF-16 chars, no U+0000
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars, no U+0000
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
     * @param file the configuration file; required, at most 1254 UTF-16 chars, no U+0000
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars, no U+0000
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
     * @param file the scanner file; required, at most 1254 UTF-16 chars, no U+0000
     * @param param1 passed to the engine unchanged
     * @param param2 passed to the engine unchanged
     * @param param3 passed to the engine unchanged
     * @param param4 passed to the engine unchanged
     * @param param5 passed to the engine unchanged
     * @param param6 passed to the engine unchanged
     * @param text optional text for the job, null for none; at most 1254 UTF-16 chars, no U+0000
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
