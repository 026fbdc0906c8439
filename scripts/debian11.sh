#!/usr/bin/env bash
# Runs the shipped jars on Debian 11 (glibc 2.31, OpenJDK 11), x86-64, 64-bit ARM or 32-bit
# hard-float ARM: in a Debian 11 root made with debootstrap, the libraries load and the demos run
# without a device (Open answers false, Pentrel -1 without an engine), and a VM with no
# java.library.path loads libDalvex.so and libPentrel.so from the jars, of the platform its own
# loader chooses (linux-x86-64, linux-aarch64, linux-arm). The x86-64 root runs under chroot, an
# ARM root's VM under qemu-user.
# Each root is made once and kept (300 to 400 MB) in DALVEX_DEBIAN_ROOTS/debian11-<arch>, by default
# /var/cache/dalvex; a fresh machine makes it first (debootstrap from the Debian mirror).
# Usage: scripts/debian11.sh <directory with TavroHIDOper.jar pentrel.jar DalvexDemo.jar
#        PentrelDemo.jar> [amd64|arm64|armhf]   (needs root; exits 77 when the root cannot be
#        made here)
#        scripts/debian11.sh --prepare [amd64|arm64|armhf]   makes the root only
set -euo pipefail

if [ "${1:-}" = --prepare ]; then
  jars=
else
  jars=$(realpath "${1:?usage: scripts/debian11.sh <directory with the shipped jars> [arch]}")
fi
arch=${2:-amd64}
root=${DALVEX_DEBIAN_ROOTS:-/var/cache/dalvex}/debian11-$arch
mirror=${DALVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
packages=openjdk-11-jre-headless
skip() { echo "SKIP: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "no debootstrap (scripts/install-deps.sh oldlinux)"
unshare --mount --fork true 2>/dev/null || skip "no mount namespace here"
# The jars' natives the root's VM loads; an ARM root's emulator and multiarch triplet.
case $arch in
  amd64) qemu= natives=linux-x86-64 ;;
  arm64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu natives=linux-aarch64 ;;
  armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf natives=linux-arm ;;
  *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac
foreign=()
if [ -n "$qemu" ]; then
  command -v "$qemu" >/dev/null || skip "no $qemu (scripts/install-deps.sh arm)"
  # The second stage would run ARM programs: the unpacked packages are all the VM needs.
  foreign=(--foreign --arch="$arch")
fi

# The root is complete only once its stamp names what it was made with. One maker at a time: a
# run waits while another (scripts/test.sh prepares the roots while it builds) makes the root.
stamp="bullseye $arch $packages"
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
if [ "$(cat "$root/.dalvex-root" 2>/dev/null)" != "$stamp" ]; then
  echo "making the Debian 11 $arch root in $root (once; a few minutes)"
  rm -rf --one-file-system "$root.new" && mkdir -p "$root.new"
  # In a mount namespace of its own: what debootstrap mounts in the root (proc, sys, the host's
  # device nodes in a container) goes with it, even when it is killed.
  if ! unshare --mount --fork debootstrap "${foreign[@]}" --variant=minbase \
         --include="$packages" bullseye "$root.new" "$mirror" >"$root.new.log" 2>&1; then
    tail -5 "$root.new.log" >&2
    rm -rf --one-file-system "$root.new"
    skip "debootstrap could not make the root from $mirror (log: $root.new.log)"
  fi
  if [ ${#foreign[@]} -gt 0 ]; then
    for deb in "$root.new"/var/cache/apt/archives/*.deb; do dpkg-deb -x "$deb" "$root.new"; done
  fi
  rm -f "$root.new"/var/cache/apt/archives/*.deb
  echo "$stamp" >"$root.new/.dalvex-root"
  rm -rf --one-file-system "$root" && mv "$root.new" "$root"
  rm -f "$root.new.log"
fi
# qemu-user finds a program's files in the root, but the host resolves an absolute link: the
# VM's links into /etc (its java.security, which copying a library from the jar needs) would
# point at the host's files. Relative, they stay in the root; a root made before is mended here.
if [ -n "$qemu" ]; then
  find "$root/usr/lib/jvm" -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
      target=$root$(readlink "$link")
      if [ -e "$target" ]; then ln -sfr "$target" "$link"; fi
    done
fi
flock -u 9
[ -n "$jars" ] || exit 0

# A fresh home and copies of the jars for each run, removed on exit; a run that was killed leaves
# its directory to the next run.
rm -rf "$root"/tmp/dalvex.*
run=$(mktemp -d "$root/tmp/dalvex.XXXXXX")
trap 'rm -rf "$run"' EXIT
cp "$jars"/{TavroHIDOper,pentrel,DalvexDemo,PentrelDemo}.jar "$run/"
mkdir "$run/home"

if [ "$arch" = amd64 ]; then
  # Its own mount namespace: the proc mount the VM needs ends with the last process in it,
  # however the run ends. No /sys and no /dev of the host: the hidraw host finds no device.
  at=/tmp/$(basename "$run")
  in_root() {
    unshare --mount --pid --fork --mount-proc="$root/proc" \
      chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
  }
  libc=/lib/x86_64-linux-gnu/libc.so.6
  java=(java)
else
  # qemu-user takes the programs' libraries from the root; the files they open are the host's.
  at=$run
  in_root() { env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$qemu" -L "$root" "$root$1" "${@:2}"; }
  libc=/lib/$triplet/libc.so.6
  java=(/usr/lib/jvm/java-11-openjdk-$arch/bin/java)
fi
java+=(-Xcheck:jni -Djava.library.path= -Duser.home="$at/home")

echo "=== Debian 11 $arch: $(in_root "$libc" | head -1)"
in_root "${java[0]}" -version 2>&1 | head -1
dalvex=$(in_root "${java[@]}" -jar "$at/DalvexDemo.jar" 2>&1) || { echo "$dalvex"; exit 1; }
echo "$dalvex"
pentrel=$(in_root "${java[@]}" -jar "$at/PentrelDemo.jar" 2>&1) || { echo "$pentrel"; exit 1; }
echo "$pentrel"

failed=0
expect() {
  grep -qE "$2" <<<"$1" || { echo "FAILED: no line matching: $2" >&2; failed=1; }
}
expect "$dalvex" '^No scanner or scale found'
expect "$pentrel" '^Engine status: +-1 '
if grep -E 'WARNING|FATAL|Exception' <<<"$dalvex$pentrel" >&2; then failed=1; fi
# Loaded from the jars (copies named by their content), of this architecture's platform, not
# from anywhere on the system.
for lib in libDalvex libPentrel; do
  [ -n "$(find "$run/home/.cache/quorvane-javapos/$natives" -name "$lib-*.so")" ] ||
    { echo "FAILED: $lib was not taken from the jar's $natives" >&2; failed=1; }
done
exit $failed
