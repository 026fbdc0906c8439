#!/usr/bin/env bash
# Runs the shipped jars on Debian 11 (glibc 2.31, OpenJDK 11): in a Debian 11 root made with
# debootstrap, a VM with no java.library.path loads libDalvex.so and libPentrel.so from the jars
# and the demos run without a device (Open answers false, Pentrel -1 without an engine).
# The root is made once and kept (about 300 MB) in DALVEX_DEBIAN11_ROOT, by default
# /var/cache/dalvex/debian11; a fresh machine makes it first (debootstrap from the Debian mirror).
# Usage: scripts/debian11.sh <directory with TavroHIDOper.jar pentrel.jar DalvexDemo.jar
#        PentrelDemo.jar>   (needs root; exits 77 when the root cannot be made here)
set -euo pipefail

jars=$(realpath "${1:?usage: scripts/debian11.sh <directory with the shipped jars>}")
root=${DALVEX_DEBIAN11_ROOT:-/var/cache/dalvex/debian11}
mirror=${DALVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
packages=openjdk-11-jre-headless
skip() { echo "SKIP: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "no debootstrap (scripts/install-deps.sh oldlinux)"
unshare --mount --fork true 2>/dev/null || skip "no mount namespace for the chroot here"

# The root is complete only once its stamp names what it was made with.
stamp="bullseye $packages"
if [ "$(cat "$root/.dalvex-root" 2>/dev/null)" != "$stamp" ]; then
  echo "making the Debian 11 root in $root (once; a few minutes)"
  rm -rf "$root.new" && mkdir -p "$root.new"
  if ! debootstrap --variant=minbase --include="$packages" bullseye "$root.new" "$mirror" \
         >"$root.new.log" 2>&1; then
    tail -5 "$root.new.log" >&2
    rm -rf "$root.new"
    skip "debootstrap could not make the root from $mirror (log: $root.new.log)"
  fi
  echo "$stamp" >"$root.new/.dalvex-root"
  rm -rf "$root" && mv "$root.new" "$root"
fi

# A fresh home and copies of the jars for each run, removed on exit; a run that was killed leaves
# its directory to the next run.
rm -rf "$root"/tmp/dalvex.*
run=$(mktemp -d "$root/tmp/dalvex.XXXXXX")
trap 'rm -rf "$run"' EXIT
cp "$jars"/{TavroHIDOper,pentrel,DalvexDemo,PentrelDemo}.jar "$run/"
inside=/tmp/$(basename "$run")

# Its own mount namespace: the proc mount the VM needs ends with the last process in it, however
# the run ends. No /sys and no /dev of the host: the hidraw host finds no device.
in_root() {
  unshare --mount --pid --fork --mount-proc="$root/proc" \
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
java=(java -Xcheck:jni -Djava.library.path= -Duser.home="$inside/home")

echo "=== Debian 11: $(in_root ldd --version | head -1)"
in_root java -version 2>&1 | head -1
dalvex=$(in_root "${java[@]}" -cp "$inside/TavroHIDOper.jar:$inside/DalvexDemo.jar" \
           com.quorvane.javapos.demo.DalvexDemo 2>&1) || { echo "$dalvex"; exit 1; }
echo "$dalvex"
pentrel=$(in_root "${java[@]}" -cp "$inside/pentrel.jar:$inside/PentrelDemo.jar" \
            com.quorvane.javapos.demo.PentrelDemo 2>&1) || { echo "$pentrel"; exit 1; }
echo "$pentrel"

failed=0
expect() {
  grep -qE "$2" <<<"$1" || { echo "FAILED: no line matching: $2" >&2; failed=1; }
}
expect "$dalvex" '^Open the scanner: +no$'
expect "$dalvex" '^Open the scale: +no$'
expect "$pentrel" '^Engine status: +-1 '
if grep -E 'WARNING|FATAL|Exception' <<<"$dalvex$pentrel" >&2; then failed=1; fi
# Loaded from the jars, not from anywhere on the system.
for lib in libDalvex.so libPentrel.so; do
  [ -n "$(find "$run/home/.cache/quorvane-javapos" -name "$lib")" ] ||
    { echo "FAILED: $lib was not taken from the jar" >&2; failed=1; }
done
exit $failed
