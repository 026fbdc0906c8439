#!/usr/bin/env bash
# Runs one command in the test guest: a small virtual machine (QEMU, emulated CPU, no KVM needed)
# booting Debian's own kernel, which has what this machine's kernel may lack: the USB gadget
# drivers that make real USB HID devices (dummy_hcd, configfs HID function), uhid, and 32-bit
# execution for Wine. The host's root is shared read-only under a writable tmpfs overlay, so the
# command sees this machine's files and build trees as they are; what it writes stays in the guest,
# except in the cache (GUEST_CACHE, shared writable at the same path), where it may keep what is
# expensive to make (a Wine prefix).
#
# The command runs as root in the same directory as here; its output comes back on stdout and its
# exit status is this script's. The guest powers off after it; a run that outlasts the time limit
# is killed, and so is the guest. Inside, USB HID gadget and host drivers are loaded.
#
# Usage: scripts/guest.sh [--timeout SECONDS] [--memory MB] [--wine] [--jit] [--] command [arg...]
#   --wine   gives the guest the memory that 32-bit Wine prefixes in its tmpfs need
#   --jit    for a command that patches code while it runs (a Java VM): both virtual CPUs run on
#            one thread of this machine instead of one each
# Environment: GUEST_CACHE (default build/guest): the kernel and initramfs, made on first use.
set -euo pipefail

PATH=$PATH:/usr/sbin:/sbin
root=$(cd "$(dirname "$0")/.." && pwd)
timeout=300
memory=2048
accel=tcg
while [ $# -gt 0 ]; do
  case $1 in
    --timeout) timeout=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --wine) memory=5120; shift ;;
    --jit) accel=tcg,thread=single; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--timeout S] [--memory MB] [--wine] [--jit] [--] command..." >&2; exit 2; }

cache=${GUEST_CACHE:-$root/build/guest}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The kernel, from its Debian package: unpacked into the cache, nothing installed on this machine.
# Held under a lock: tests may start guests from several build trees at once.
exec 9>"$cache/.lock"
flock 9
package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n1)
[ -n "$package" ] || { echo "guest: no kernel package found (apt-get update?)" >&2; exit 2; }
release=${package#linux-image-}
kernel=$cache/kernel-$release
if [ ! -f "$kernel/.complete" ]; then
  echo "guest: unpacking $package" >&2
  rm -rf "$kernel" && mkdir -p "$kernel/download"
  (cd "$kernel/download" && apt-get download -q "$package" >/dev/null 2>&1)
  dpkg-deb -x "$kernel"/download/*.deb "$kernel"
  rm -rf "$kernel/download"
  depmod -b "$kernel" "$release"
  touch "$kernel/.complete"
fi

# The initramfs: a static busybox and the modules that reach the shared root, then stage one.
initramfs=$cache/initramfs-$release.cpio.gz
stage1=$root/tests/guest/stage1.sh
if [ ! -f "$initramfs" ] || [ "$stage1" -nt "$initramfs" ]; then
  echo "guest: making the initramfs" >&2
  tree=$(mktemp -d "$cache/initramfs.XXXXXX")
  mkdir -p "$tree"/{bin,proc,sys,dev,lower,rw,newroot}
  cp /bin/busybox "$tree/bin/busybox"
  install -m 0755 "$stage1" "$tree/init"
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    for file in $(modprobe -d "$kernel" -S "$release" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'); do
      mkdir -p "$tree/$(dirname "${file#"$kernel"}")"
      grep -qxF "${file#"$kernel"}" "$tree/modules" 2>/dev/null && continue
      cp "$file" "$tree/${file#"$kernel"}"
      echo "${file#"$kernel"}" >>"$tree/modules"
    done
  done
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$initramfs.new"
  mv "$initramfs.new" "$initramfs"
  rm -rf "$tree"
fi
flock -u 9

# The run's own directory: the command, stage two, and where the exit status comes back.
run=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
cp "$root/tests/guest/stage2.sh" "$run/stage2.sh"
{
  printf 'export GUEST_CACHE=%q\n' "$cache"
  printf 'export GUEST_MODULES=%q\n' "$kernel/lib/modules/$release"
  printf 'export GUEST_RELEASE=%q\n' "$release"
  printf 'export PATH=%q\n' "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
  printf 'export HOME=/root\n'
} >"$run/environment"
{
  printf 'cd %q || exit 125\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$run/command"

shares=(-virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=$run,mount_tag=run,security_model=none,multidevs=remap"
        -virtfs "local,path=$cache,mount_tag=cache,security_model=none,multidevs=remap")

# SMAP off: with it, 32-bit processes were killed by oopses in the emulated guest. The guest's
# clock is the host's, so files it writes to the share carry sensible times.
# With a thread per virtual CPU, one CPU can translate an instruction while the other rewrites its
# bytes, and run a mix of old and new bytes that no real CPU would: a Java VM that patched the
# entry of a compiled method as a test thread called it crashed there. On one thread, a CPU's
# writes are whole before the other translates anything, for a few seconds more in the JVM tests.
status=0
timeout -k 10 "$timeout" qemu-system-x86_64 \
  -accel "$accel" -cpu max,smap=off -smp 2 -m "$memory" \
  -nodefaults -no-user-config -display none -no-reboot \
  -chardev stdio,id=console,signal=off -serial chardev:console \
  -rtc base=utc,clock=host \
  -kernel "$kernel/boot/vmlinuz-$release" -initrd "$initramfs" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  "${shares[@]}" </dev/null || status=$?
if [ -f "$run/status" ]; then
  exit "$(cat "$run/status")"
fi
[ "$status" -eq 124 ] && echo "guest: the run outlasted ${timeout} s and was killed" >&2
echo "guest: the command did not finish (qemu status $status)" >&2
exit 125
