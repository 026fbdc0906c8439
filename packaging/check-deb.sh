#!/usr/bin/env bash
# Checks the Debian package as an installer would meet it: lintian reports no error and no missing
# manual page; unpacked into a scratch root it holds exactly the expected files; its maintainer
# scripts create the group dalvex, reload and trigger udev where it runs and say nothing where it
# does not; its udev rules give the vendor's hidraw nodes the uaccess tag and the group dalvex,
# and no other vendor's (udevadm, on a virtual device of umockdev, where this machine lets the
# check use a mount namespace of its own); its programs are built for its architecture, stripped,
# and need nothing its dependencies do not promise; and it installs, runs and goes in a Debian 11
# root of its architecture (packaging/install-deb.sh; under qemu-user for another architecture).
# Usage: packaging/check-deb.sh <package.deb> <vendor id, e.g. 0xFFF1>
#        (the package's own Architecture field says which root; DALVEX_DEBIAN_ROOTS as for
#        scripts/debian11.sh)
set -euo pipefail
deb=$(realpath "$1")
vendor=$(printf '%04x' "$(($2))")
here=$(dirname "$(realpath "$0")")
arch=$(dpkg-deb -f "$deb" Architecture)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

echo "--- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$scratch/lintian.txt" ||
  fail "lintian reports errors"
! grep -q no-manual-page "$scratch/lintian.txt" || fail "a program has no manual page"

echo "--- files"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/dalvex-devices
  "usr/lib/$multiarch/jni/libDalvex.so"
  "usr/lib/$multiarch/jni/libPentrel.so"
  usr/lib/udev/rules.d/70-dalvex.rules
  usr/lib/udev/rules.d/71-dalvex-group.rules
  usr/share/doc/dalvex/changelog.Debian.gz
  usr/share/doc/dalvex/copyright
  usr/share/java/DalvexDemo.jar
  usr/share/java/PentrelDemo.jar
  usr/share/java/TavroHIDOper.jar
  usr/share/java/pentrel.jar
  usr/share/man/man1/dalvex-devices.1.gz
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ] ||
  fail "unexpected files:"$'\n'"$actual"
for lib in libDalvex.so libPentrel.so; do
  [ "$(stat -c %a "$root/usr/lib/$multiarch/jni/$lib")" = 644 ] || fail "$lib is not mode 644"
done
rule=$root/usr/lib/udev/rules.d/70-dalvex.rules
grep -qx "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"$vendor\", TAG+=\"uaccess\"" "$rule" ||
  fail "the rule does not give uaccess to hidraw nodes of vendor $vendor: $(grep -v '^#' "$rule")"
group_rule=$root/usr/lib/udev/rules.d/71-dalvex-group.rules
grep -qx "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"$vendor\", GROUP=\"dalvex\", MODE=\"0660\"" \
  "$group_rule" || fail "the group rule does not give vendor $vendor's nodes to dalvex"
zcat "$root/usr/share/man/man1/dalvex-devices.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "the manual page has no exit status section"

echo "--- programs"
# Each one built for the package's architecture, stripped, and needing only what the package
# depends on: the C library and libgcc_s, at versions no newer than the ones it names.
depends=$(dpkg-deb -f "$deb" Depends)
named() { sed -n "s/.*\b$1 (>= \([^)]*\)).*/\1/p" <<<"$depends"; }
case $arch in
  amd64) machine="Advanced Micro Devices X86-64" ;;
  arm64) machine=AArch64 ;;
  armhf) machine=ARM ;;
  *) fail "no ELF machine known for $arch" ;;
esac
for file in usr/bin/dalvex-devices "usr/lib/$multiarch/jni/libDalvex.so" \
            "usr/lib/$multiarch/jni/libPentrel.so"; do
  header=$(readelf -h "$root/$file")
  grep -q "Machine: *$machine\$" <<<"$header" || fail "$file is not built for $arch"
  [ "$arch" != armhf ] || grep -q "hard-float ABI" <<<"$header" || fail "$file is not hard-float"
  ! readelf -S "$root/$file" | grep -qE '\.(symtab|debug_info) ' || fail "$file is not stripped"
  table=$(readelf -W --dynamic --dyn-syms "$root/$file")
  for library in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$table"); do
    case $library in
      libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | librt.so.1 | ld-linux*)
        package=libc6 ;;
      libgcc_s.so.1) package=libgcc-s1 ;;
      *) fail "$file needs $library, which the package does not depend on" ;;
    esac
    [ -n "$(named $package)" ] || fail "$file needs $library; the package names no $package version"
  done
  for node in GLIBC:libc6 GCC:libgcc-s1; do
    # GCC_4.2.0 is libgcc-s1 4.2, as in Debian's symbols files.
    newest=$(grep -o " UND .*@${node%:*}_[0-9.]*" <<<"$table" | sed 's/.*_//; s/\(\.0\)*$//' |
               sort -V | tail -1)
    [ -z "$newest" ] || dpkg --compare-versions "$newest" le "$(named "${node#*:}")" ||
      fail "$file takes ${node%:*}_$newest, newer than the package's ${node#*:} ($depends)"
  done
done

# The lister runs from where the package put it (exit 1: no scanner here, or 0 with one); a
# program of another architecture under qemu-user, with the cross toolchain's C library.
status=0
run=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  run=("qemu-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)" -L "/usr/$multiarch")
fi
"${run[@]}" "$root/usr/bin/dalvex-devices" >"$scratch/lister.txt" || status=$?
[ "$status" -le 1 ] && grep -q "^Looking for vendor $vendor" "$scratch/lister.txt" ||
  fail "dalvex-devices from the package failed ($status)"

echo "--- maintainer scripts"
control=$scratch/control
dpkg-deb -e "$deb" "$control"
# Stubs log their calls: udevadm answers its ping as a running udev does ($1: running or not),
# getent finds no group dalvex yet.
stubs() {
  rm -rf "${scratch:?}/bin" && mkdir "$scratch/bin"
  printf '#!/bin/sh\necho "udevadm $*" >> "%s"\n[ "$*" != "control --ping" ] || %s\n' \
    "$scratch/calls.log" "$1" > "$scratch/bin/udevadm"
  printf '#!/bin/sh\necho "getent $*" >> "%s"\nexit 2\n' "$scratch/calls.log" > "$scratch/bin/getent"
  printf '#!/bin/sh\necho "groupadd $*" >> "%s"\n' "$scratch/calls.log" > "$scratch/bin/groupadd"
  chmod +x "$scratch/bin/"*
}
# A maintainer script with udev running ($2 = true) or not: its calls, and not a word of output.
check_step() {
  stubs "$2"
  : > "$scratch/calls.log"
  # shellcheck disable=SC2086
  said=$(PATH="$scratch/bin:$PATH" sh "$control/"$1 2>&1) || fail "$1 failed: $said"
  [ -z "$said" ] || fail "$1 with udev running=$2 said: $said"
  [ "$(cat "$scratch/calls.log")" = "$3" ] || fail "$1 with udev running=$2 ran: $(cat "$scratch/calls.log")"
}
ping="udevadm control --ping"
reload=$'\nudevadm control --reload-rules\nudevadm trigger --subsystem-match=hidraw --action=change'
group=$'getent group dalvex\ngroupadd --system dalvex\n'
check_step "postinst configure" true "$group$ping$reload"
check_step "postinst configure" false "$group$ping"
check_step "postrm remove" true "$ping$reload"
check_step "postrm remove" false "$ping"

echo "--- udev rule"
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify refuses the rule"
fi
# The tags the rules give a virtual hidraw node of vendor $1, "(none)", or nothing if udevadm
# did not run.
tags_for() {
  sed "s/@VENDOR@/$1/g" > "$scratch/device.umockdev" <<'DEVICE'
P: /devices/pci0000:00/usb1/1-1/1-1:1.0/0003:@VENDOR@:0001.0001/hidraw/hidraw0
N: hidraw0
E: DEVNAME=/dev/hidraw0
E: MAJOR=240
E: MINOR=0
E: SUBSYSTEM=hidraw

P: /devices/pci0000:00/usb1/1-1/1-1:1.0/0003:@VENDOR@:0001.0001
E: HID_ID=0003:0000@VENDOR@:00000001
E: SUBSYSTEM=hid

P: /devices/pci0000:00/usb1/1-1/1-1:1.0
E: DEVTYPE=usb_interface
E: SUBSYSTEM=usb

P: /devices/pci0000:00/usb1/1-1
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=@VENDOR@
A: idProduct=0001

P: /devices/pci0000:00/usb1
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=1d6b

P: /devices/pci0000:00
E: SUBSYSTEM=pci
DEVICE
  # The package's rule stands in for the local ones; udev's database stays untouched.
  unshare -m sh -c "mount --bind '$(dirname "$rule")' /etc/udev/rules.d &&
    mount -t tmpfs tmpfs /run && mkdir /run/udev &&
    umockdev-run -d '$scratch/device.umockdev' -- udevadm test --action=add /sys/class/hidraw/hidraw0" \
    2>&1 | awk '/^DEVNAME=/ { ran = 1 } /^CURRENT_TAGS=/ { tags = substr($0, 14) }
                END { if (ran) print (tags == "" ? "(none)" : tags) }'
}
if command -v umockdev-run >/dev/null && unshare -m mount -t tmpfs tmpfs /run 2>/dev/null; then
  other=$( [ "$vendor" = 1111 ] && echo 2222 || echo 1111)
  ours=$(tags_for "$vendor")
  theirs=$(tags_for "$other")
  case "$ours" in *:uaccess:*) ;; *) fail "udevadm test: vendor $vendor gets tags '$ours'" ;; esac
  case "$theirs" in "" | *:uaccess:*) fail "udevadm test: vendor $other gets tags '$theirs'" ;; esac
  echo "udevadm test: vendor $vendor tagged '$ours', vendor $other '$theirs'"
else
  echo "udevadm test skipped: needs umockdev-run and mounts in a namespace of its own (unshare -m)"
fi

echo "--- Debian 11 $arch"
# The root is made once (scripts/debian11.sh); the installation happens in an overlay of it.
prepared=0
"$here/../scripts/debian11.sh" --prepare "$arch" || prepared=$?
if [ "$prepared" = 0 ]; then
  "$here/install-deb.sh" "$deb" "${DALVEX_DEBIAN_ROOTS:-/var/cache/dalvex}/debian11-$arch" ||
    [ $? = 77 ] || fail "the package does not install, run and go in Debian 11 $arch"
elif [ "$prepared" = 77 ]; then
  echo "Debian 11 $arch skipped: no root can be made here"
else
  fail "no Debian 11 $arch root ($prepared)"
fi
echo "check-deb: $(basename "$deb") is good"
