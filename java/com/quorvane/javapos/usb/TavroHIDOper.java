package com.quorvane.javapos.usb;

/**
 * The maker's USB HID scanner or scale, driven through the native library {@code Dalvex}.
 *
 * <p>The library keeps a single link to one device for the whole VM: every instance of this
 * class drives that same link, so a service opens either the scanner ({@link #Open()}) or the
 * scale ({@link #OpenScale()}) at a time. No method throws; every outcome is the returned value.
 *
 * <p>Threads. The library starts no thread of its own and every call runs on the caller's
 * thread. What may run at the same time:
 * <ul>
 *   <li>{@link #Close()} may run on any thread, also while a {@link #read()} and a
 *       {@link #write(char[])} are in progress on other threads. It wakes them: they return null
 *       and false within milliseconds, and {@code Close} returns once both have left the library,
 *       not before; only then does it release the device. A message being read then is dropped,
 *       and a write cut short may or may not have reached the device. A read or write that
 *       begins while {@code Close} runs returns null or false at once.</li>
 *   <li>{@link #Open()} and {@link #OpenScale()} must not run while any other method of this
 *       class runs on another thread. Two {@code Close} calls may overlap: the second waits for
 *       the first, both return true, and nothing is released twice.</li>
 *   <li>One {@link #read()} and one {@link #write(char[])} may run at the same time on two
 *       threads. A second read while a read is in progress returns null at once, and a second
 *       write while a write is in progress false at once; neither touches the first, and once
 *       the first has returned the next is served.</li>
 *   <li>{@link #SetMode(boolean)} and {@link #IsDeviceExist()} may be called at any time; a mode
 *       set during a read applies from the next report that read receives.</li>
 * </ul>
 * The library does not enforce the rules it leaves to the caller: a service that reads on a
 * thread of its own serialises its opens against everything else, and may close from any thread.
 *
 * <p>{@code Open} and {@code OpenScale} close what is open first, so they also switch between
 * scanner and scale. After {@code Close}, {@code Open} works again and the next read gets the next report the
 * device sends; nothing of an interrupted read or write carries over.
 *
 * <p>Unplug. When the open device goes away, a read in progress ends early (in packet mode with
 * the part of a message that had arrived; with nothing, null after the usual wait). Later reads return null and writes false, each
 * after 500 ms (1500 ms on Windows 2000), the usual read wait, so that a read loop does not spin
 * a core; {@code Close} ends that wait at once. The same holds when the device was found but
 * its channels could not be opened. {@code Open} returns false while the device is absent.
 * Call {@code Close} to release the lost device, then {@code Open} once it is back.
 *
 * <p>The service loop. After {@code Close}, and after an {@code Open} that found nothing,
 * {@code read} returns null at once, so a reader that simply keeps reading spins; and it must
 * not read while {@code Open} runs. One reader thread calls {@code read} alone while the scanner
 * is open; a null read is silence or an unplug, and {@link #IsDeviceExist()} tells which. On an
 * unplug the reader stops reading, closes, looks for the scanner again at a pace of its own, and
 * reads again once {@code Open} finds it. {@code Open} and {@code Close} are kept apart by one
 * lock, and a {@code Close} from the application's thread ends a read in progress at once:
 * <pre>{@code
 * while (running()) {
 *     synchronized (control) {
 *         if (running && !hid.Open()) {
 *             control.wait(RETRY_MS);  // absent: look again later
 *             continue;
 *         }
 *     }
 *     while (running()) {
 *         char[] message = hid.read();
 *         if (message != null) {
 *             onMessage.accept(message);
 *         } else if (!hid.IsDeviceExist()) {
 *             break;  // unplugged
 *         }
 *     }
 *     synchronized (control) {
 *         hid.Close();
 *     }
 * }
 * }</pre>
 * The service developer's guide (docs/service-developer.md) gives the whole class
 * ({@code ScannerService}), which the tests compile and run across an unplug and a replug.
 */
public class TavroHIDOper {
    static {
        NativeLibraries.load("Dalvex", TavroHIDOper.class);
    }

    /**
     * Finds the scanner (the collection of usage 0x4A00 first, else 0x4B00) and opens it.
     * Does not wait for the device.
     *
     * @return true when a scanner was found; a scanner that was found but could not be opened
     *     (e.g. no permission) still gives true, and then its reads return null and its writes
     *     false. False when none is attached.
     */
    public native boolean Open();

    /**
     * Finds the scale (usage 0x6E00) and opens it, as {@link #Open()} does for the scanner.
     *
     * @return true when a scale was found, false when none is attached
     */
    public native boolean OpenScale();

    /**
     * Tells whether a scanner (usage 0x4A00 or 0x4B00) is attached. Opens nothing and changes
     * nothing, also while a device is open; never sees the scale.
     *
     * @return true when a scanner is attached
     */
    public native boolean IsDeviceExist();

    /**
     * Closes the open device, if any. The read mode stays as it was. May run while a read and a
     * write are in progress on other threads: they return null and false promptly, and this
     * returns after they have left the library (see the class comment).
     *
     * @return always true
     */
    public native boolean Close();

    /**
     * Chooses how {@link #read()} forms a message: packet mode (true) joins the payloads of
     * flagged reports until the last packet of a message; raw mode (false) returns the leading
     * bytes of a single report. Kept across {@link #Close()} and later opens.
     *
     * @param packetMode true for packet mode, false for raw mode
     * @return the mode now in force: true for packet mode
     */
    public native boolean SetMode(boolean packetMode);

    /**
     * Reads one message. Blocks until the message is complete, or until 500 ms pass without a
     * report (measured from the call, then from each report that arrives; 1500 ms on Windows
     * 2000). A packet-mode message cut short by such a silence is returned as far as it came.
     *
     * @return the message, one char per byte, bytes 0x80 to 0xFF widened with their sign to
     *     U+FF80 to U+FFFF (at most 1024 chars; possibly empty); null when no device is open,
     *     no report arrived in time, {@link #Close()} ran meanwhile, another read was in
     *     progress (at once), the device is gone (after the 500 ms wait), or a packet-mode
     *     message was
     *     longer than 1024 bytes (it is read to its last packet and dropped, so the next read
     *     starts on a new message)
     */
    public native char[] read();

    /**
     * Sends one output report: report id 0, then the low byte of each char, then zeros, cut to
     * the device's output report length. Blocks until the device took the report, at most 6 s.
     *
     * @param data at most 255 chars
     * @return true when the report was sent; false when no device is open, the device did not
     *     take it in time, {@link #Close()} ran meanwhile, another write was in progress (at
     *     once), the device is gone (after 500 ms, ended at once by {@code Close}), {@code data}
     *     is null or longer than 255 chars (nothing is sent then)
     */
    public native boolean write(char[] data);
}
