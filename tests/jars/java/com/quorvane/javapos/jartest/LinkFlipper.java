package com.quorvane.javapos.jartest;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/**
 * The other user of tests/jars/other_users.sh: points a symbolic link he owns at one directory
 * and then the other, as fast as he can, until killed. Each flip is one atomic rename.
 *
 * <p>Usage: LinkFlipper <link> <directory> <directory>
 */
public final class LinkFlipper {
    private LinkFlipper() {}

    public static void main(String[] args) throws Exception {
        Path link = Paths.get(args[0]);
        Path next = Paths.get(args[0] + ".next");
        Path[] targets = {Paths.get(args[1]), Paths.get(args[2])};
        for (long flip = 0;; ++flip) {
            Files.deleteIfExists(next);
            Files.createSymbolicLink(next, targets[(int) (flip & 1)]);
            Files.move(next, link, StandardCopyOption.ATOMIC_MOVE);
        }
    }
}
