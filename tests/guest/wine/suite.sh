#!/bin/sh
# Runs a plan of Windows tests in the test guest (one "name command..." a line), each in a fresh
# Wine session; says which failed. The Wine prefix is read through an overlay whose changes stay
# in the guest, so every run starts from the same prefix and reads only the files it uses: either
# one made on the host (a 64-bit prefix can be, in seconds), or one made in the guest once and
# kept in the guest cache (a first 32-bit wineboot takes over a minute in the guest).
# Usage (in the guest): suite.sh win32|win64 <wine> <wineserver> <plan> [prefix made on the host]
set -u
arch=$1 wine=$2 wineserver=$3 plan=$4 made=${5:-}
begun=$(date +%s)
[ -r "$plan" ] || { echo "no plan at $plan"; exit 2; }

# Wine's HID stack learns of a device plugged while it runs only from udevd.
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add --subsystem-match=hidraw --subsystem-match=usb
udevadm settle

export WINEARCH="$arch" WINEPREFIX="/tmp/wine/$arch" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
step() {
  "$@" || { echo "prefix: $* failed with status $?"; exit 1; }
}
lower=$made
if [ -z "$lower" ]; then
  lower=$GUEST_CACHE/wine/prefix-$arch
  if [ ! -f "$lower/.complete" ]; then
    echo "making the $arch Wine prefix"
    step mkdir -p /tmp/wine "$GUEST_CACHE/wine"
    step "$wine" wineboot --init
    # winebus starts its udev bus only once its SDL bus is off: SDL is not installed, and its
    # failed start would end the bus thread early.
    step "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
      /t REG_DWORD /d 0 /f
    step "$wineserver" -w
    step rm -rf "$lower" "$lower.new"
    step mkdir -p "$lower.new"
    step cp -a "$WINEPREFIX/." "$lower.new"
    step touch "$lower.new/.complete"
    step mv "$lower.new" "$lower"
    step rm -rf "$WINEPREFIX"
  fi
fi
[ -d "$lower/drive_c" ] || { echo "no Wine prefix at $lower"; exit 2; }
# Overlay's upper layer cannot lie on the guest's root, itself an overlay: a tmpfs of its own.
step mkdir -p /tmp/wine/rw "$WINEPREFIX"
step mount -t tmpfs tmpfs /tmp/wine/rw
step mkdir -p /tmp/wine/rw/upper /tmp/wine/rw/work
step mount -t overlay overlay \
  -o "lowerdir=$lower,upperdir=/tmp/wine/rw/upper,workdir=/tmp/wine/rw/work" "$WINEPREFIX"

failed=""
times="$(printf '%6d s  %s' $(($(date +%s) - begun)) "(udevd and the prefix)")\n"
while read -r name command; do
  echo "=== $name"
  start=$(date +%s)
  "$wineserver" -k 2>/dev/null
  # Through a file: on the guest's console Wine would draw with terminal escapes.
  # shellcheck disable=SC2086 # the command's words
  timeout -k 5 300 $command </dev/null >/tmp/output 2>&1
  status=$?
  seconds=$(($(date +%s) - start))
  cat /tmp/output
  if [ "$status" -eq 0 ]; then
    echo "--- $name passed in $seconds s"
  else
    echo "--- $name FAILED in $seconds s"
    failed="$failed $name"
  fi
  times="$times$(printf '%6d s  %s' "$seconds" "$name")\n"
done <"$plan"
"$wineserver" -k 2>/dev/null
printf 'times:\n%b' "$times"
[ -z "$failed" ] && exit 0
echo "failed:$failed"
exit 1
