#!/bin/sh
# Runs a plan of Windows tests in the test guest and says which failed and how long each took. A
# plan line is "name session command...": the tests of a session run one at a time in one Wine
# session (a prefix and its wineserver), kept up from the first to the last, so that Wine's
# services start once and not once a test. Session "devices" holds the tests that plug USB HID
# devices or need none present; session "apart", run after it, the tests that touch no device.
# Side by side the two sessions would save a minute, but the load slowed the device tests' reports
# past the read wait (close_during_read then counts too many sent again).
#
# The Wine prefix is read through an overlay whose changes stay in the guest, so every run starts
# from the same prefix and reads only the files it uses: either one made on the host (a 64-bit
# prefix can be, in seconds), or one made in the guest once and kept in the guest cache (a first
# 32-bit wineboot takes over a minute in the guest).
# Usage (in the guest): suite.sh win32|win64 <wine> <wineserver> <plan> [prefix made on the host]
set -u
arch=$1 wine=$2 wineserver=$3 plan=$4 made=${5:-}
begun=$(date +%s)
[ -r "$plan" ] || { echo "no plan at $plan"; exit 2; }

export WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
step() {
  "$@" || { echo "prefix: $* failed with status $?"; exit 1; }
}
lower=$made
if [ -z "$lower" ]; then
  lower=$GUEST_CACHE/wine/prefix-$arch
  if [ ! -f "$lower/.complete" ]; then
    echo "making the $arch Wine prefix"
    export WINEPREFIX=/tmp/wine/$arch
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

# Wine's HID stack learns of a device plugged while it runs only from udevd. Started once the
# prefix is there: a first 32-bit wineboot with udevd running failed ("status 53") every time.
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add --subsystem-match=hidraw --subsystem-match=usb
udevadm settle

# A session's prefix: an overlay on the lower one. Its upper layer cannot lie on the guest's root,
# itself an overlay: a tmpfs of its own.
results=/tmp/wine/results
step mkdir -p "$results"
for session in devices apart; do
  step mkdir -p "/tmp/wine/rw-$session" "/tmp/wine/$arch-$session"
  step mount -t tmpfs tmpfs "/tmp/wine/rw-$session"
  step mkdir -p "/tmp/wine/rw-$session/upper" "/tmp/wine/rw-$session/work"
  step mount -t overlay overlay -o "lowerdir=$lower,upperdir=/tmp/wine/rw-$session/upper,workdir=/tmp/wine/rw-$session/work" \
    "/tmp/wine/$arch-$session"
done
setup=$(($(date +%s) - begun))

# Runs the plan's tests of one session in order; each leaves its output, status and seconds in
# the results. The server stays up between them (-p) and is stopped after the last.
run_session() {
  session=$1
  grep -q "^[^ ]* $session " "$plan" || return 0
  export WINEPREFIX="/tmp/wine/$arch-$session"
  "$wineserver" -p
  while read -r name where command; do
    [ "$where" = "$session" ] || continue
    start=$(date +%s)
    # Through a file: on the guest's console Wine would draw with terminal escapes.
    # shellcheck disable=SC2086 # the command's words
    timeout -k 5 300 $command </dev/null >"$results/$name.output" 2>&1
    echo "$? $(($(date +%s) - start))" >"$results/$name.status"
  done <"$plan"
  "$wineserver" -k 2>/dev/null
}
run_session devices
run_session apart

# In the plan's order.
failed=""
times=$(printf '%6d s  %s' "$setup" "(the prefixes and udevd)")
while read -r name session command; do
  echo "=== $name"
  if [ -f "$results/$name.status" ]; then
    read -r status seconds <"$results/$name.status"
    cat "$results/$name.output"
  else
    status=125 seconds=0
  fi
  if [ "$status" -eq 0 ]; then
    echo "--- $name passed in $seconds s"
  else
    echo "--- $name FAILED (status $status) in $seconds s"
    failed="$failed $name"
  fi
  times=$(printf '%s\n%6d s  %s (%s)' "$times" "$seconds" "$name" "$session")
done <"$plan"
printf 'times, %d s in all:\n%s\n' $(($(date +%s) - begun)) "$times"
[ -z "$failed" ] && exit 0
echo "failed:$failed"
exit 1
