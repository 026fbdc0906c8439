#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test suite, then builds and checks dist/
# (scripts/dist.sh) when the Linux and both Windows presets are among those run; exits non-zero
# on any failure.
# Usage: scripts/test.sh [preset...]   (default: every preset in the list below)
#        scripts/test.sh --quick       the quick path alone (the workflow preset quick): the linux
#                                      tests without the test guest, the Debian 11 roots or the
#                                      soak; no dist/
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --quick ]; then
  [ $# -eq 1 ] || { echo "usage: scripts/test.sh --quick" >&2; exit 2; }
  scripts/install-deps.sh base jvm e2e package
  exec cmake --workflow --preset quick
fi

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] ||
  presets=(linux asan tsan fuzz mingw-i686 mingw-x64 linux-aarch64 linux-arm)

# On a fresh machine the Debian 11 roots of the glibc floor test take minutes, mostly waiting on the
# mirror: make them while the presets build (the test waits for them).
if [[ " ${presets[*]} " == *" linux"[\ -]* ]]; then
  mkdir -p build
  (scripts/debian11.sh --prepare amd64 && scripts/debian11.sh --prepare arm64 &&
     scripts/debian11.sh --prepare armhf) \
    >build/debian11-prepare.log 2>&1 &
fi

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# What ships, from the build trees above: the jars, the Debian package, the Windows zips.
built=" ${presets[*]} "
if [[ $built == *" linux "* && $built == *" mingw-i686 "* && $built == *" mingw-x64 "* ]]; then
  scripts/dist.sh
fi
wait
