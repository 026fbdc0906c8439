#!/usr/bin/env bash
# Prints the figures of the real kernel in the test guest (docs/performance.md): Dalvex against a
# bare C loop on the same hidraw node, and the i686 and x64 Dalvex.dll in Wine against bare
# ReadFile/WriteFile loops on the same devices. Builds what it needs in the linux, mingw-i686 and
# mingw-x64 build trees. Emulated CPU: read the ratios, not the times.
# Usage: scripts/guest-figures.sh [reports]   (per side and row; default 300)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base jvm windows guest >&2
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
rounds=${1:-300}

build() {
  local preset=$1
  shift
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@" >&2
}

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== Linux host, hidraw"
build linux dalvex_guest_figures
scripts/guest.sh -- build/linux/tests/guest/dalvex_guest_figures "$rounds" | grep -v "] reboot: "

# The harness reads its count from the environment, which a plan line sets for it.
wine_figures() {
  local preset=$1 width=$2 wine=$3 wineserver=$4 prefix=${5:-}
  local plan=build/$preset/tests/windows/guest
  sed "s|^figures devices |figures devices env DALVEX_FIGURE_ROUNDS=$rounds |" "$plan/figures-plan" \
    >"$plan/figures-plan.run"
  echo
  echo "== Dalvex.dll, $width-bit, in Wine"
  scripts/guest.sh --wine --timeout 1500 -- tests/guest/wine/suite.sh "win$width" "$wine" \
    "$wineserver" "$PWD/$plan/figures-plan.run" ${prefix:+"$prefix"} |
    sed -n '/^[0-9]*-bit, /,/^[0-9]* passed/p' | grep -v ' passed'
}
targets=(guest_winehid_harness wine_drivers Dalvex dalvex-devices)
build mingw-i686 "${targets[@]}"
wine_figures mingw-i686 32 /usr/lib/wine/wine /usr/lib/wine/wineserver32
build mingw-x64 "${targets[@]}"
# The 64-bit prefix is made on this machine, as the Wine HID group's fixture makes it.
ctest --test-dir build/mingw-x64 -R '^windows\.winehid\.prefix$' >&2
wine_figures mingw-x64 64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 \
  "$PWD/build/mingw-x64/tests/windows/winehid/prefix"
