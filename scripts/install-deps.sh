#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
# Usage: scripts/install-deps.sh [group...]
#   groups: base jvm e2e windows package arm oldlinux guest (default: all)
set -euo pipefail

declare -A groups=(
  # spin: the model checker of model/ (the link's Close handshake).
  [base]="cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev spin"
  [jvm]="openjdk-17-jdk-headless junit5 libjimfs-java bindfs maven libmaven-compiler-plugin-java libmaven-resources-plugin-java"
  [e2e]="umockdev libumockdev-dev pkg-config"
  [windows]="g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64"
  [package]="dpkg-dev fakeroot lintian udev zip unzip"
  [arm]="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest"
  [oldlinux]="debootstrap"
  # The test guest (tests/guest): an emulator, a static shell and the module tools for its
  # initramfs, 32-bit Wine inside.
  [guest]="qemu-system-x86 busybox-static kmod cpio wine32:i386"
)

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(base jvm e2e windows package arm oldlinux guest)

missing=()
for g in "${wanted[@]}"; do
  [ -n "${groups[$g]+x}" ] || { echo "unknown package group: $g" >&2; exit 2; }
  for p in ${groups[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package: the guest runs the 32-bit DLLs under it.
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
# Another install may hold the dpkg lock (parallel builds on one machine): wait for it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -q
# wine32 cannot run on this host (no 32-bit execution) and leaves /usr/bin/wine unusable for
# 64-bit programs here: every script calls /usr/lib/wine/wine64 directly; wine32 runs in the guest.
$sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
