#!/usr/bin/env bash
# Checks the Debian package as an installer would meet it: lintian reports no error and no missing
# manual page; unpacked into a scratch root it holds exactly the expected files; its maintainer
# scripts create the group dalvex, reload and trigger udev where it runs and say nothing where it
# does not; its udev rules give the vendor's hidraw nodes the uaccess tag and the group dalvex,
# and no other vendor's (udevadm, on a virtual device of umockdev, where this machine lets the
# check use a mount namespace of its own).
# Usage: packaging/check-deb.sh <package.deb> <vendor id, e.g. 0xFFF1>
set -euo pipefail
deb=$(realpath "$1")
vendor=$(printf '%04x' "$(($2))")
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
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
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
# The lister runs from where the package put it (exit 1: no scanner here, or 0 with one).
status=0
"$root/usr/bin/dalvex-devices" >"$scratch/lister.txt" || status=$?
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
echo "check-deb: $(basename "$deb") is good"
