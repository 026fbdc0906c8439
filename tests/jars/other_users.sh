#!/usr/bin/env bash
# The native loader as other local users meet it. Needs root (to make users); exits 77 (skipped)
# where users cannot be made.
#
#   other_users.sh symlink_race <java> <test jar> <TavroHIDOper.jar> <intruder library>
#       A victim loads Dalvex from the jar in 40 fresh class loaders, its cache named through a
#       link in a shared sticky directory; an intruder who owns the link flips it between the
#       victim's private directory and his own, where his library waits under every name the
#       loader may use. Fails when the victim's VM maps the intruder's library.
#   other_users.sh bare_uid <java> <test jar> <TavroHIDOper.jar>
#       A VM whose uid has no passwd entry (user.home "?", as in a container) loads Dalvex into
#       a private directory under java.io.tmpdir and leaves the working directory alone.
#   other_users.sh <mode> <java> <test jar> <TavroHIDOper.jar> <intruder library>, mode one of:
#     squat            A user with umask 002 (home and ~/.cache group-writable) whose directory
#                      under java.io.tmpdir another user made first, with his library under
#                      every name: the user's runtime directory is used; without one, a fresh
#                      private directory, and the refusal names the other user.
#     trailing_colon   LD_LIBRARY_PATH ends in a colon, the working directory is another user's
#                      with his libDalvex.so: not loaded, the jar's copy is.
#     read_only_cache  A cache root filled and left read-only, named by the property: its copy
#                      is loaded although it cannot be touched.
#     overflow_uid     A VM running as uid 65534 refuses the jar's copy and points to
#                      java.library.path.
#     noexec           A cache on a tmpfs mounted noexec, and on a noexec bind mount of a block
#                      device's file system: refused, the mount named with its fix.
#     user_namespace   A VM in a user namespace of its own (unshare -U -r): the owner outside the
#                      namespace is named as such.
#     no_proc          A VM without /proc (a mount namespace with an empty /proc): a sentence.
#     fuse             Another user serves, with allow_other (allowed in this test's own mount
#                      namespace), a FUSE file system (bindfs) whose files all claim to be the
#                      user's, private: refused, the mount and its owner named.
set -euo pipefail
mode=$1 java=$2 tests=$3 jar=$4

if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null; then
  echo "skipped: making users needs root, useradd and setpriv"
  exit 77
fi

if [ "$mode" = fuse ] && [ -z "${JARS_MOUNT_NAMESPACE:-}" ]; then
  # A mount namespace of the test's own: the consent to allow_other is given in it alone.
  JARS_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/jars-other-users.XXXXXX)
chmod 755 "$work"
users=()
flipper=
cleanup() {
  if [ -n "$flipper" ]; then
    kill "$flipper" 2>/dev/null || true
    wait "$flipper" 2>/dev/null || true
  fi
  for user in "${users[@]}"; do userdel "$user" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Readable by every user of the test, wherever the build tree lies.
cp "$tests" "$work/tests.jar"
cp "$jar" "$work/TavroHIDOper.jar"
chmod 644 "$work"/*.jar
classpath="$work/tests.jar:$work/TavroHIDOper.jar"
# The name the loader gives the copy of this jar's library.
copy=$("$java" -cp "$classpath" com.quorvane.javapos.jartest.FreshLoader "$jar")
intruder_library=${5:-}
foreign=-
mkdir -m 755 "$work/home"

as() {  # as <user or uid> <command...>: the command runs in this process, as that user
  local who=$1
  shift
  exec setpriv --reuid="$who" --regid="$(id -g "$who" 2>/dev/null || echo "$who")" \
    --clear-groups env -u HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u LD_LIBRARY_PATH "$@"
}

make_users() {  # make_users <name...>: system users without a home of their own
  for user in "$@"; do
    useradd --system --no-create-home --home-dir "$work/home/$user" --shell /usr/sbin/nologin \
      "$user"
    users+=("$user")
  done
}

rounds() {  # rounds <expected status> <user> [env VAR=value...] <java options...>: one round
  local expected=$1 who=$2 status=0
  shift 2
  (as "$who" "$@" -Dcom.quorvane.javapos.natives.debug=true -cp "$classpath" \
    com.quorvane.javapos.jartest.LoaderRounds 1 "$foreign") >"$work/said" 2>&1 || status=$?
  cat "$work/said"
  [ "$status" -eq "$expected" ] || { echo "exit status $status, not $expected" >&2; exit 1; }
}

private_directory() {  # private_directory <user> <path>: a directory of the user's, mode 700
  mkdir -m 700 "$2"
  chown "$1:" "$2"
}

said() {  # said <text...>: the last round said each text
  for text in "$@"; do
    grep -qF -- "$text" "$work/said" || { echo "not said: $text" >&2; exit 1; }
  done
}

# The other user's library under every name the loader may give a copy, in <directory>.
plant_everywhere() {
  local owner=$1 directory=$2 name
  cp "$intruder_library" "$work/intruder.so"
  chmod 644 "$work/intruder.so"
  for name in libDalvex.so "$copy" $(seq -f "${copy%.so}-%g.so" 1 40); do
    (as "$owner" cp "$work/intruder.so" "$directory/$name")
  done
}

case $mode in
symlink_race)
  victim=qjv$$ intruder=qji$$
  make_users "$victim" "$intruder"
  shared="$work/shared"
  mkdir -m 1777 "$shared"
  (as "$victim" mkdir -m 700 "$shared/victim")
  (as "$intruder" mkdir -m 755 "$shared/intruder")
  plant_everywhere "$intruder" "$shared/intruder"
  (as "$intruder" ln -s "$shared/victim" "$shared/cache")
  (as "$intruder" "$java" -cp "$classpath" com.quorvane.javapos.jartest.LinkFlipper \
    "$shared/cache" "$shared/victim" "$shared/intruder") &
  flipper=$!
  sleep 1
  (as "$victim" "$java" -Djava.library.path= -Dcom.quorvane.javapos.natives.cache="$shared/cache" \
    -cp "$classpath" com.quorvane.javapos.jartest.LoaderRounds 40 "$shared/intruder")
  ;;
bare_uid)
  uid=$((40000 + $$ % 20000))
  while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
  mkdir -m 1777 "$work/tmp" "$work/cwd"
  (cd "$work/cwd" && as "$uid" "$java" -Djava.library.path= -Djava.io.tmpdir="$work/tmp" \
    -Dcom.quorvane.javapos.natives.debug=true -XshowSettings:properties \
    -cp "$classpath" com.quorvane.javapos.jartest.LoaderRounds 1 "$work/cwd") 2>&1 |
    grep -E "user\.(name|home) =|natives|loaded in"
  copies=$(find "$work/tmp/quorvane-javapos-$uid/linux-x86-64" -name 'libDalvex-*.so' -uid "$uid")
  [ -n "$copies" ] || { echo "no copy of uid $uid under $work/tmp" >&2; exit 1; }
  [ -z "$(ls -A "$work/cwd")" ] || { echo "the VM wrote into its working directory:" \
    "$(find "$work/cwd")" >&2; exit 1; }
  echo "copy: $copies"
  ;;
squat)
  victim=qjv$$ intruder=qji$$
  make_users "$victim" "$intruder"
  uid=$(id -u "$victim")
  # umask 002 with a group of the user's own: group-writable home and cache, refused.
  mkdir -m 775 "$work/home/$victim" "$work/home/$victim/.cache"
  chown -R "$victim:" "$work/home/$victim"
  mkdir -m 1777 "$work/tmp"
  squatted="$work/tmp/quorvane-javapos-$uid"
  foreign="$squatted/"
  (as "$intruder" mkdir -m 755 "$squatted" "$squatted/linux-x86-64")
  plant_everywhere "$intruder" "$squatted/linux-x86-64"
  java_options=(-Djava.library.path= -Djava.io.tmpdir="$work/tmp")

  rounds 0 "$victim" "$java" "${java_options[@]}"
  said "$work/home/$victim is writable by its group (rwxrwxr-x)" \
    "$squatted belongs to uid $(id -u "$intruder") ($intruder), not to uid $uid" \
    "loaded $work/tmp/quorvane-javapos-$uid-"
  left=$(find "$work/tmp" -mindepth 1 -maxdepth 1 -user "$victim")
  [ -z "$left" ] || { echo "the fresh directory was left: $left" >&2; exit 1; }

  mkdir -p "$work/run/$uid"
  chown "$victim:" "$work/run/$uid"
  chmod 700 "$work/run/$uid"
  rounds 0 "$victim" env XDG_RUNTIME_DIR="$work/run/$uid" "$java" "${java_options[@]}"
  said "loaded $work/run/$uid/quorvane-javapos/linux-x86-64/$copy"
  ;;
trailing_colon)
  victim=qjv$$ intruder=qji$$
  make_users "$victim" "$intruder"
  mkdir -m 1777 "$work/shared"
  foreign="$work/shared/"
  plant_everywhere "$intruder" "$work/shared"
  private_directory "$victim" "$work/home/cache"
  cd "$work/shared"
  rounds 0 "$victim" env LD_LIBRARY_PATH="$work/vendor/lib:" "$java" \
    -Dcom.quorvane.javapos.natives.cache="$work/home/cache"
  said "skipped an empty entry" "loaded $work/home/cache/$copy"
  ;;
read_only_cache)
  victim=qjv$$
  make_users "$victim"
  mkdir -m 755 "$work/provisioned"
  unzip -p "$jar" com/quorvane/javapos/natives/linux-x86-64/libDalvex.so >"$work/provisioned/$copy"
  chmod 644 "$work/provisioned/$copy"
  touch -d "2 hours ago" "$work/provisioned/$copy"
  rounds 0 "$victim" "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/provisioned"
  said "could not touch $work/provisioned/$copy" "loaded $work/provisioned/$copy"
  ;;
overflow_uid)
  overflow=$(cat /proc/sys/kernel/overflowuid)
  mkdir -m 700 "$work/cache"
  chown "$overflow:$overflow" "$work/cache"
  rounds 2 "$overflow" "$java" -Djava.library.path= -Dcom.quorvane.javapos.natives.cache="$work/cache"
  said "this process runs as uid $overflow, the overflow uid" \
    "name its directory in java.library.path"
  [ -z "$(ls -A "$work/cache")" ] || { echo "a copy was made" >&2; exit 1; }
  ;;
noexec)
  victim=qjv$$
  make_users "$victim"
  mkdir "$work/noexec"
  mount -t tmpfs -o noexec,mode=1777,size=8m tmpfs "$work/noexec" || {
    echo "skipped: cannot mount a tmpfs here"
    exit 77
  }
  trap 'umount "$work/noexec"; cleanup' EXIT
  (as "$victim" mkdir -m 700 "$work/noexec/cache")
  rounds 2 "$victim" "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/noexec/cache"
  said "$work/noexec/cache is on $work/noexec, mounted noexec" \
    "Name a directory on a file system mounted with exec, with -Dcom.quorvane.javapos.natives.cache=<directory>"
  [ -z "$(ls -A "$work/noexec/cache")" ] || { echo "a copy was made on the noexec mount" >&2; exit 1; }

  # The same on a block device's file system (a bind mount of the work directory's): the load
  # tells.
  mkdir -m 755 "$work/bound"
  mount --bind "$work/bound" "$work/bound"
  trap 'umount "$work/bound"; umount "$work/noexec"; cleanup' EXIT
  mount -o remount,bind,noexec "$work/bound"
  private_directory "$victim" "$work/bound/cache"
  rounds 2 "$victim" "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/bound/cache"
  said "$work/bound/cache/$copy cannot be mapped executable" "mounted noexec" \
    "Name a directory on a file system mounted with exec, with -Dcom.quorvane.javapos.natives.cache=<directory>"
  ;;
user_namespace)
  victim=qjv$$
  make_users "$victim"
  private_directory "$victim" "$work/home/cache"
  (as "$victim" unshare -U -r true) || { echo "skipped: no user namespaces here"; exit 77; }
  rounds 2 "$victim" unshare -U -r "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/home/cache"
  said "/ belongs to a user outside this process's user namespace (it shows as uid 65534" \
    "name its directory in java.library.path"
  ;;
no_proc)
  mkdir -m 700 "$work/cache"
  status=0
  # Without /proc the dynamic loader cannot find the launcher's own libraries ($ORIGIN).
  jdk=$(dirname "$(dirname "$(readlink -f "$java")")")
  unshare -m --propagation private sh -c 'mount -t tmpfs -o size=1m tmpfs /proc && exec "$@"' \
    sh env LD_LIBRARY_PATH="$jdk/lib:$jdk/lib/server" "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/cache" \
    -cp "$classpath" com.quorvane.javapos.jartest.LoaderRounds 1 - >"$work/said" 2>&1 ||
    status=$?
  cat "$work/said"
  [ "$status" -eq 2 ] || { echo "exit status $status, not 2" >&2; exit 1; }
  said "this process cannot tell which user it runs as: /proc is not mounted" \
    "Mount /proc, or install the library and name its directory in java.library.path"
  ;;
fuse)
  command -v bindfs >/dev/null || { echo "skipped: no bindfs (Debian package bindfs)"; exit 77; }
  victim=qjv$$ intruder=qji$$
  make_users "$victim" "$intruder"
  mkdir -m 755 "$work/served" "$work/mount"
  chown "$intruder:" "$work/served" "$work/mount"
  plant_everywhere "$intruder" "$work/served"
  echo user_allow_other >"$work/fuse.conf"
  mount --bind "$work/fuse.conf" /etc/fuse.conf
  (as "$intruder" bindfs -o allow_other --force-user="$victim" --force-group="$victim" \
    --perms=u=rwx:go= "$work/served" "$work/mount")
  # The server ends once unmounted; its user can be removed after that.
  trap 'umount "$work/mount"
        for i in $(seq 50); do pgrep -u "$intruder" >/dev/null || break; sleep 0.1; done
        cleanup' EXIT
  ls -ld "$work/mount"
  foreign="$work/mount/"
  rounds 2 "$victim" "$java" -Djava.library.path= \
    -Dcom.quorvane.javapos.natives.cache="$work/mount"
  said "$work/mount is on a FUSE file system (fuse on $work/mount) mounted by uid $(id -u "$intruder")"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
