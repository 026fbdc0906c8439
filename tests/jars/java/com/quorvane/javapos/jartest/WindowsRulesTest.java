package com.quorvane.javapos.jartest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.google.common.jimfs.Configuration;
import com.google.common.jimfs.Jimfs;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystem;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The loader's Windows rules, on an in-memory file system that behaves as Windows does for
 * paths, owners and access lists (no Windows VM runs here): who may own a directory or a copy,
 * which access list entries let someone else change it, and the loader's way through a squatted
 * temporary directory to a private one. The user is alice; mallory is another local user.
 */
class WindowsRulesTest {
    private FileSystem fs;
    private UserPrincipalLookupService users;
    private List<UserPrincipal> trusted;

    @BeforeEach
    void windows() throws IOException {
        fs = Jimfs.newFileSystem(Configuration.windows().toBuilder()
                .setAttributeViews("basic", "owner", "acl", "dos")
                .setDefaultAttributeValue("owner:owner", "alice")
                .build());
        users = fs.getUserPrincipalLookupService();
        trusted = Arrays.asList(users.lookupPrincipalByName("alice"),
                users.lookupPrincipalByName("NT AUTHORITY\\SYSTEM"),
                users.lookupPrincipalByGroupName("BUILTIN\\Administrators"));
    }

    @AfterEach
    void close() throws IOException {
        fs.close();
    }

    private UserPrincipal principal(String name) throws IOException {
        return name.startsWith("group ") ? users.lookupPrincipalByGroupName(name.substring(6))
                                         : users.lookupPrincipalByName(name);
    }

    /** "who:allow|deny:PERMISSION+PERMISSION[:inherit-only]", entries separated by ';'. */
    private List<AclEntry> acl(String entries) throws IOException {
        List<AclEntry> acl = new ArrayList<>();
        for (String entry : entries.split(";")) {
            if (entry.trim().isEmpty())
                continue;
            String[] part = entry.trim().split(":");
            Set<AclEntryPermission> permissions = EnumSet.noneOf(AclEntryPermission.class);
            for (String permission : part[2].split("\\+")) {
                permissions.addAll(permission.equals("FULL")
                                ? EnumSet.allOf(AclEntryPermission.class)
                                : EnumSet.of(AclEntryPermission.valueOf(permission)));
            }
            AclEntry.Builder builder = AclEntry.newBuilder()
                    .setPrincipal(principal(part[0]))
                    .setType(part[1].equals("allow") ? AclEntryType.ALLOW : AclEntryType.DENY)
                    .setPermissions(permissions);
            if (part.length > 3)
                builder.setFlags(AclEntryFlag.INHERIT_ONLY, AclEntryFlag.FILE_INHERIT);
            acl.add(builder.build());
        }
        return acl;
    }

    private Path plant(String path, boolean directory, String owner, String entries)
            throws IOException {
        Path planted = fs.getPath(path);
        Files.createDirectories(planted.getParent());
        if (directory)
            Files.createDirectory(planted);
        else
            Files.write(planted, "a library".getBytes(StandardCharsets.US_ASCII));
        AclFileAttributeView view = Files.getFileAttributeView(planted, AclFileAttributeView.class);
        view.setOwner(principal(owner));
        view.setAcl(acl(entries));
        return planted;
    }

    /**
     * Owners and access lists of a cache directory, a copy, or a directory above the cache
     * ("above"), and what the loader says.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "owned by the user, as %LOCALAPPDATA% is       | directory | alice | alice:allow:FULL; NT AUTHORITY\\SYSTEM:allow:FULL; group BUILTIN\\Administrators:allow:FULL |",
        "made by a service running as SYSTEM          | directory | NT AUTHORITY\\SYSTEM | NT AUTHORITY\\SYSTEM:allow:FULL |",
        "made by an elevated administrator            | copy      | group BUILTIN\\Administrators | group BUILTIN\\Administrators:allow:FULL |",
        "others may read and list                     | directory | alice | group BUILTIN\\Users:allow:READ_DATA+EXECUTE+READ_ATTRIBUTES+READ_ACL+SYNCHRONIZE |",
        "a write denied to everyone else              | directory | alice | group Everyone:deny:WRITE_DATA+APPEND_DATA+DELETE_CHILD |",
        "an entry only for what is made inside        | directory | alice | CREATOR OWNER:allow:FULL:inherit-only |",
        "squatted by another user                     | directory | mallory | mallory:allow:FULL | C:\\Windows\\Temp\\cache belongs to mallory, not to this user, SYSTEM or the Administrators",
        "Users may add files, as C:\\Windows\\Temp      | directory | alice | group BUILTIN\\Users:allow:WRITE_DATA+EXECUTE | C:\\Windows\\Temp\\cache lets BUILTIN\\Users change it ([WRITE_DATA])",
        "Users may add folders                        | directory | alice | group BUILTIN\\Users:allow:APPEND_DATA | lets BUILTIN\\Users change it ([APPEND_DATA])",
        "everyone may delete what is inside           | directory | alice | group Everyone:allow:DELETE_CHILD | lets Everyone change it ([DELETE_CHILD])",
        "another user may replace the copy            | copy      | alice | mallory:allow:WRITE_DATA+READ_DATA | lets mallory change it ([WRITE_DATA])",
        "another user may delete the copy             | copy      | alice | mallory:allow:DELETE | lets mallory change it ([DELETE])",
        "another user may change its permissions      | copy      | alice | mallory:allow:WRITE_ACL | lets mallory change it ([WRITE_ACL])",
        "another user may take it over                | copy      | alice | mallory:allow:WRITE_OWNER | lets mallory change it ([WRITE_OWNER])",
        "C:\\Windows\\Temp above: users may add    | above     | NT AUTHORITY\\SYSTEM | NT AUTHORITY\\SYSTEM:allow:FULL; group BUILTIN\\Users:allow:WRITE_DATA+APPEND_DATA+EXECUTE; CREATOR OWNER:allow:FULL:inherit-only |",
        "C:\\Windows above, of TrustedInstaller      | above     | NT SERVICE\\TrustedInstaller | NT SERVICE\\TrustedInstaller:allow:FULL; group BUILTIN\\Users:allow:READ_DATA+EXECUTE |",
        "TrustedInstaller owns the cache itself       | directory | NT SERVICE\\TrustedInstaller | NT SERVICE\\TrustedInstaller:allow:FULL | belongs to NT SERVICE\\TrustedInstaller",
        "above, owned by another user                 | above     | mallory | mallory:allow:FULL | belongs to mallory",
        "above, others may remove what is inside     | above     | alice | group Everyone:allow:DELETE_CHILD | lets Everyone change it ([DELETE_CHILD])",
        "above, others may rename it                 | above     | alice | group BUILTIN\\Users:allow:DELETE | lets BUILTIN\\Users change it ([DELETE])"})
    void ownerAndAccessListDecide(String name, String kind, String owner, String entries,
            String refusal) throws IOException {
        boolean directory = !kind.equals("copy");
        Path path = plant("C:\\Windows\\Temp\\cache", directory, owner, entries);
        String said = NativeLibraries.Acl.refusal(path, directory, !kind.equals("above"), trusted);
        if (refusal == null) {
            assertNull(said);
        } else {
            assertTrue(said != null && said.contains(refusal), "'" + refusal + "' in: " + said);
        }
        // The rule is the kind's: a file where a directory belongs is refused either way.
        assertTrue(NativeLibraries.Acl.refusal(path, !directory, true, trusted).contains(
                "is not a " + (directory ? "regular file" : "directory")));
    }

    /**
     * A service whose java.io.tmpdir is C:\Windows\Temp: mallory made the per-user directory's
     * name first, so the loader refuses it, naming him, and makes a fresh directory whose access
     * list holds the trusted principals alone; a copy there that others may change is replaced.
     */
    @Test
    void aSquattedTemporaryDirectoryGivesWayToAFreshPrivateOne() throws IOException {
        Path temp = plant("C:\\Windows\\Temp", true, "NT AUTHORITY\\SYSTEM",
                "NT AUTHORITY\\SYSTEM:allow:FULL; group BUILTIN\\Users:allow:WRITE_DATA+APPEND_DATA+EXECUTE");
        Path squatted = plant("C:\\Windows\\Temp\\quorvane-javapos-alice", true, "mallory",
                "mallory:allow:FULL; group Everyone:allow:READ_DATA+EXECUTE");
        NativeLibraries.Checks checks = NativeLibraries.Checks.windows(trusted);

        NativeLibraries.Refused refused = assertThrows(NativeLibraries.Refused.class,
                () -> checks.directory(squatted.resolve("windows-x86-64")));
        assertTrue(refused.getMessage().contains(squatted + " belongs to mallory"),
                refused.getMessage());

        Path fresh = checks.freshDirectory(temp);
        assertEquals(temp, fresh.getParent());
        assertTrue(fresh.getFileName().toString().startsWith("quorvane-javapos-"));
        assertEquals(Arrays.asList("alice", "NT AUTHORITY\\SYSTEM", "BUILTIN\\Administrators"),
                Files.getFileAttributeView(fresh, AclFileAttributeView.class).getAcl().stream()
                        .map(e -> e.principal().getName())
                        .collect(Collectors.toList()));

        byte[] library = "the library".getBytes(StandardCharsets.US_ASCII);
        NativeLibraries.Bundled bundled = new NativeLibraries.Bundled("/x/Dalvex.dll", library);
        Path copy = fresh.resolve(NativeLibraries.copyName("Dalvex", bundled, 0));
        assertTrue(NativeLibraries.provide(checks, copy, bundled), "a copy was made");
        assertFalse(NativeLibraries.provide(checks, copy, bundled), "the copy is used again");

        AclFileAttributeView view = Files.getFileAttributeView(copy, AclFileAttributeView.class);
        view.setAcl(acl("mallory:allow:WRITE_DATA"));
        assertTrue(NativeLibraries.provide(checks, copy, bundled), "the open copy was replaced");
        assertNull(NativeLibraries.Acl.refusal(copy, false, true, trusted));
        assertArrayEquals(library, Files.readAllBytes(copy));
    }

    /** The user's cache: the missing directories are made with an access list of their own. */
    @Test
    void missingCacheDirectoriesAreMadePrivate() throws IOException {
        plant("C:\\Users\\alice\\AppData\\Local", true, "alice", "alice:allow:FULL");
        Path cache = fs.getPath("C:\\Users\\alice\\AppData\\Local\\quorvane-javapos\\windows-x86");
        Path made = NativeLibraries.Checks.windows(trusted).directory(cache);
        assertEquals(cache, made);
        for (Path path = made; !path.getFileName().toString().equals("Local");
                path = path.getParent()) {
            assertNull(NativeLibraries.Acl.refusal(path, true, true, trusted));
            assertEquals(3,
                    Files.getFileAttributeView(path, AclFileAttributeView.class).getAcl().size());
        }
    }
}
