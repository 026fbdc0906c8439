package com.quorvane.javapos.natives;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;

/**
 * Loads the native libraries of the JavaPOS classes: from {@code java.library.path} when the
 * library is installed there, else from the copy bundled in the jar.
 *
 * <p>The jars carry the libraries for Linux on x86-64 ({@code linux-x86-64}) and for 32-bit and
 * 64-bit Windows ({@code windows-x86}, {@code windows-x86-64}) under {@value #RESOURCE_ROOT}. The
 * one that matches {@code os.name}, {@code os.arch} and the VM's width ({@code
 * sun.arch.data.model}) is copied into a cache directory private to the user and loaded from
 * there: by default {@code %LOCALAPPDATA%\quorvane-javapos\<version>\<platform>} on Windows and
 * {@code $XDG_CACHE_HOME/quorvane-javapos/<version>/<platform>} (else {@code ~/.cache/...})
 * elsewhere. The system property {@value #CACHE_PROPERTY} names another directory, e.g. where the
 * home directory is mounted {@code noexec}. On POSIX systems the directory must belong to the user
 * (or to root) and be writable by no one else; a copy whose bytes differ from the bundled library
 * is replaced before it is loaded.
 */
public final class NativeLibraries {
    /** The system property that names the directory bundled libraries are copied into. */
    public static final String CACHE_PROPERTY = "com.quorvane.javapos.natives.cache";

    /** Where the bundled libraries lie in the jar: {@code <root><platform>/<file name>}. */
    public static final String RESOURCE_ROOT = "/com/quorvane/javapos/natives/";

    private static final Set<PosixFilePermission> OWNER_ONLY =
            PosixFilePermissions.fromString("rwx------");

    private NativeLibraries() {}

    /**
     * Loads the library {@code name} ({@code Dalvex} or {@code Pentrel}) for the class {@code
     * owner}, whose jar carries the bundled copies.
     *
     * @throws UnsatisfiedLinkError naming the VM's system, architecture and width and every
     *     place tried, when no library fits
     */
    public static void load(String name, Class<?> owner) {
        List<String> tried = new ArrayList<>();
        try {
            System.loadLibrary(name);
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("java.library.path: " + e.getMessage());
        }

        String platform = platform();
        String file = System.mapLibraryName(name);
        if (platform == null) {
            tried.add("the jar: it carries libraries for linux-x86-64, windows-x86 and"
                    + " windows-x86-64 only");
        } else {
            String resource = RESOURCE_ROOT + platform + "/" + file;
            URL url = owner.getResource(resource);
            if (url == null) {
                tried.add("the jar: no " + resource);
            } else {
                Path target = null;
                try {
                    target = cacheDirectory(platform, owner).resolve(file);
                    extract(url, target);
                    System.load(target.toString());
                    return;
                } catch (IOException | UnsatisfiedLinkError | SecurityException e) {
                    tried.add("the jar's " + resource + (target == null ? "" : " copied to "
                            + target) + ": " + e + " (the system property " + CACHE_PROPERTY
                            + " names another directory)");
                }
            }
        }
        throw new UnsatisfiedLinkError("no native library " + name + " for this VM: "
                + System.getProperty("os.name") + ", " + System.getProperty("os.arch") + ", "
                + width() + "; tried " + String.join("; ", tried));
    }

    /** The VM's width from {@code sun.arch.data.model}, e.g. "32-bit", or "width unknown". */
    private static String width() {
        String model = System.getProperty("sun.arch.data.model");
        return model == null || model.equals("unknown") ? "width unknown" : model + "-bit";
    }

    /** The bundled platform for this VM, e.g. "windows-x86", or null when none is built. */
    static String platform() {
        String os = System.getProperty("os.name", "");
        String system = os.startsWith("Windows") ? "windows" : os.equals("Linux") ? "linux" : null;
        String arch = System.getProperty("os.arch", "");
        String model = System.getProperty("sun.arch.data.model", "");
        String family;
        if (Arrays.asList("x86", "i386", "i486", "i586", "i686").contains(arch)) {
            family = "x86";
        } else if (arch.equals("amd64") || arch.equals("x86_64")) {
            family = "x86-64";
        } else {
            return null;
        }
        // A VM whose width contradicts its architecture gets nothing rather than the wrong DLL.
        if ((model.equals("32") && !family.equals("x86"))
                || (model.equals("64") && !family.equals("x86-64"))) {
            return null;
        }
        return system == null ? null : system + "-" + family;
    }

    private static Path cacheDirectory(String platform, Class<?> owner) throws IOException {
        String chosen = System.getProperty(CACHE_PROPERTY);
        Path directory;
        if (chosen != null && !chosen.isEmpty()) {
            directory = Paths.get(chosen);
        } else {
            String version = owner.getPackage() == null ? null
                    : owner.getPackage().getImplementationVersion();
            directory = userCache().resolve("quorvane-javapos")
                    .resolve(version == null ? "unversioned" : version).resolve(platform);
        }
        return privateDirectory(directory);
    }

    private static Path userCache() {
        String home = System.getProperty("user.home");
        if (System.getProperty("os.name", "").startsWith("Windows")) {
            String local = System.getenv("LOCALAPPDATA");
            return local != null && !local.isEmpty() ? Paths.get(local)
                                                     : Paths.get(home, "AppData", "Local");
        }
        String xdg = System.getenv("XDG_CACHE_HOME");
        return xdg != null && Paths.get(xdg).isAbsolute() ? Paths.get(xdg)
                                                           : Paths.get(home, ".cache");
    }

    /** Creates the directory if need be and makes sure no other user can plant a file in it. */
    private static Path privateDirectory(Path directory) throws IOException {
        PosixFileAttributeView posix = null;
        if (FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
            if (!Files.isDirectory(directory)) {
                Files.createDirectories(directory,
                        PosixFilePermissions.asFileAttribute(OWNER_ONLY));
            }
            posix = Files.getFileAttributeView(directory, PosixFileAttributeView.class);
        } else {
            // Elsewhere (Windows) the per-user directory's own access list keeps others out.
            Files.createDirectories(directory);
        }
        if (posix != null) {
            UserPrincipal owner = posix.getOwner();
            UserPrincipal me = directory.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name"));
            Set<PosixFilePermission> permissions = posix.readAttributes().permissions();
            if (!owner.equals(me) && !owner.getName().equals("root")) {
                throw new IOException(directory + " belongs to " + owner.getName()
                        + ", not to " + me.getName());
            }
            if (permissions.contains(PosixFilePermission.GROUP_WRITE)
                    || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
                throw new IOException(directory + " is writable by other users ("
                        + PosixFilePermissions.toString(permissions) + ")");
            }
        }
        return directory;
    }

    /** Leaves exactly the bundled bytes at {@code target}, replacing a copy that differs. */
    private static void extract(URL url, Path target) throws IOException {
        byte[] bundled = read(url);
        if (Files.isRegularFile(target) && Arrays.equals(Files.readAllBytes(target), bundled)) {
            return;
        }
        Path part = Files.createTempFile(target.getParent(), target.getFileName().toString(),
                ".part");
        try {
            Files.write(part, bundled);
            Files.move(part, target, StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(part);
        }
    }

    private static byte[] read(URL url) throws IOException {
        try (InputStream in = url.openStream()) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] chunk = new byte[65536];
            for (int n; (n = in.read(chunk)) > 0;) bytes.write(chunk, 0, n);
            return bytes.toByteArray();
        }
    }
}
