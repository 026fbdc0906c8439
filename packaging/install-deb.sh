#!/usr/bin/env bash
# Installs the Debian package in a Debian root of its architecture as on a till of that kind, with
# the root's own dpkg, shell and maintainer tools, and takes it out again: dpkg -i installs it (its
# postinst creates the group dalvex), dalvex-devices runs from /usr/bin and says that this system
# has no hidraw support or that no device is attached, dpkg -r removes every file it brought.
# The root stays as it was: all of it happens in an overlay of the root, in user, mount and PID
# namespaces of its own that take the overlay with them when the run ends.
# Another architecture's programs run under qemu-user through a binfmt_misc of that user namespace
# (Linux 6.7 and later); the machine's own binfmt_misc, registered or not, is left alone. A root
# that debootstrap made in its first stage only (--foreign: unpacked, never configured) has an
# empty dpkg database; the overlay records there the packages the first stage unpacked, with the
# versions it kept in /debootstrap/deburis, so that dpkg weighs the package's dependencies against
# what the root really holds.
# Usage: packaging/install-deb.sh <package.deb> <root>   (needs root; exits 77 where the
#        namespaces, the overlay or the binfmt_misc cannot be made here)
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  deb=$(realpath "$1")
  root=$(realpath "$2")
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: the namespaces need root" >&2; exit 77; }
  unshare --user --mount --pid --fork true 2>/dev/null ||
    { echo "SKIP: no user, mount and PID namespaces here" >&2; exit 77; }
  scratch=$(mktemp -d)
  trap 'rm -rf --one-file-system "$scratch"' EXIT
  # Every user and group of the root keeps its number in the user namespace (the root's files
  # belong to several): the namespace's maps are written from here, then its first process goes on.
  mkfifo "$scratch/mapped"
  unshare --user --mount --pid --fork --kill-child \
    sh -c 'read -r _ && exec "$@" </dev/null' sh "$0" --inside "$deb" "$root" "$scratch" \
    <"$scratch/mapped" &
  inside=$!
  exec 3>"$scratch/mapped"
  until [ "$(readlink "/proc/$inside/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
    kill -0 "$inside" 2>/dev/null || { wait "$inside" || exit $?; }
    sleep 0.05
  done
  echo "0 0 4294967295" >"/proc/$inside/uid_map"
  echo "0 0 4294967295" >"/proc/$inside/gid_map"
  echo mapped >&3 && exec 3>&-
  status=0
  wait "$inside" || status=$?
  exit $status
fi

deb=$2
root=$3
scratch=$4
fail() { echo "install-deb: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

arch=$(dpkg-deb -f "$deb" Architecture)
package=$(dpkg-deb -f "$deb" Package)
root_arch=$(cat "$root/debootstrap/arch" 2>/dev/null || chroot "$root" dpkg --print-architecture)
[ "$root_arch" = "$arch" ] || fail "$root is a root of $root_arch, not of $arch"

mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
on=$scratch/root
mount -t overlay overlay \
  -o "lowerdir=$root,upperdir=$scratch/upper,workdir=$scratch/work,userxattr" "$on" ||
  skip "no overlay of $root in a user namespace here"
mount -t proc proc "$on/proc"
# Device nodes do not open on a file system mounted in a user namespace: the machine's, bound in.
for node in null zero full random urandom; do
  [ -e "$on/dev/$node" ] || touch "$on/dev/$node"
  mount --bind "/dev/$node" "$on/dev/$node"
done

# Another architecture: the kernel hands its programs to qemu-user. The emulator is this machine's
# program: the root receives the emulator's loader and libraries, read-only, where they are looked
# for (in a root of another architecture those directories are its own and empty).
case $arch in
  amd64) cpu=x86_64 class='\x02' machine='\x3e\x00' ;;
  arm64) cpu=aarch64 class='\x02' machine='\xb7\x00' ;;
  armhf) cpu=arm class='\x01' machine='\x28\x00' ;;
  *) fail "no emulator known for $arch" ;;
esac
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  qemu=$(command -v "qemu-$cpu") || skip "no qemu-$cpu (scripts/install-deps.sh arm)"
  mkdir "$scratch/binfmt"
  mount -t binfmt_misc binfmt_misc "$scratch/binfmt" 2>/dev/null ||
    skip "no binfmt_misc of a user namespace here (Linux 6.7 and later)"
  # An ELF executable or shared object of $cpu, little-endian: class, data, version, type, machine.
  magic="\\x7fELF$class\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00$machine"
  mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  # F: the kernel opens the emulator now, outside the root.
  printf '%s' ":dalvex-$cpu:M::$magic:$mask:$qemu:F" > "$scratch/binfmt/register"
  loader=$(readelf -l "$qemu" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')
  for path in "$loader" $(ldd "$qemu" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p'); do
    if [ -L "$on$path" ] || [ ! -e "$on$path" ]; then
      mkdir -p "$(dirname "$on$path")"
      rm -f "$on$path" && touch "$on$path"
    fi
    mount --bind -o ro "$(realpath "$path")" "$on$path"
  done

  # The first stage's packages, as dpkg would have recorded them in the second.
  database=$on/var/lib/dpkg
  if [ ! -s "$database/status" ] && [ -f "$on/debootstrap/deburis" ]; then
    while read -r name version uri; do
      file_arch=${uri##*_}
      printf 'Package: %s\nStatus: install ok installed\nVersion: %s\nArchitecture: %s\n' \
        "$name" "$version" "${file_arch%.deb}"
      printf 'Maintainer: debootstrap\nDescription: unpacked by the first stage of debootstrap\n\n'
      : > "$database/info/$name.list"
    done < "$on/debootstrap/deburis" > "$database/status"
  fi
fi

in_root() {
  chroot "$on" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
cp "$deb" "$on/tmp/package.deb"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }')

echo "--- dpkg -i in $root"
in_root dpkg -i /tmp/package.deb || fail "dpkg -i failed"
# shellcheck disable=SC2016 # dpkg-query's own field syntax
[ "$(in_root dpkg-query -W -f '${Status}' "$package")" = "install ok installed" ] ||
  fail "dpkg does not hold the package installed"
for file in $files; do [ -e "$on$file" ] || fail "dpkg -i left out $file"; done
in_root getent group dalvex >/dev/null || fail "postinst created no group dalvex"

echo "--- dalvex-devices"
said=$(in_root dalvex-devices 2>&1) && status=0 || status=$?
echo "$said"
# No device here: 1 when the hidraw driver is loaded (and the root shows no device, as it has no
# /sys of its own), 2 when this kernel has no hidraw support.
case $status in
  1) expected='^No device is attached' ;;
  2) expected='has no hidraw support' ;;
  *) fail "dalvex-devices ended with $status" ;;
esac
grep -q "$expected" <<<"$said" || fail "dalvex-devices ended with $status without saying why"

echo "--- dpkg -r"
in_root dpkg -r "$package" || fail "dpkg -r failed"
# shellcheck disable=SC2016
! in_root dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q installed ||
  fail "dpkg still holds the package installed"
for file in $files; do [ ! -e "$on$file" ] || fail "dpkg -r left $file"; done
echo "install-deb: $(basename "$deb") installs, runs and goes in Debian" \
  "$(cat "$on/etc/debian_version") $arch"
