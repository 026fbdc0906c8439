#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test suite, then builds and checks dist/
# (scripts/dist.sh) when the Linux and both Windows presets are among those run; exits non-zero
# on any failure.
# Usage: scripts/test.sh [preset...]   (default: every preset in the list below)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux asan tsan fuzz mingw-i686 mingw-x64 linux-aarch64)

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
