package com.quorvane.javapos.demo.pentrel;

import com.quorvane.javapos.wendrake.Wendrake;

/**
 * Runs one configuration download through Pentrel and prints the engine's status. The engine is
 * whichever {@code libWendrake.so} (or {@code Wendrake.dll}) the platform finds for the bridge.
 *
 * <p>Usage: {@code PentrelDemo [configuration file]}
 */
public final class PentrelDemo {
    private PentrelDemo() {}

    public static void main(String[] args) {
        String file = args.length > 0 ? args[0] : "scanner-settings.cfg";
        System.out.println("Pentrel demo: configuration download of \"" + file + "\"");
        int status = Wendrake.DownloadConfigFile(file, 1, 2, 3, 4, 5, 6, "lane 1");
        System.out.println("Engine status:              " + status
                + (status == -1 ? " (the bridge or the engine failed)" : ""));
    }
}
