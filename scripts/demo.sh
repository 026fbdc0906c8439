#!/usr/bin/env bash
# Builds both libraries and runs the demo programs on virtual devices (umockdev, no hardware): the
# device lister dalvex-devices, Dalvex against a virtual scanner and scale, then a configuration
# download through Pentrel and the reference engine. Installs the Debian packages that are
# missing first (needs root or sudo then).
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base jvm e2e

cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target Dalvex DalvexDemo DalvexDemoVirtual dalvex_mockbed \
  PentrelDemo pentrel_engine_beside_bridge dalvex-devices dalvex_devices_virtual_demo

build=$PWD/build/linux  # absolute: the natives loader skips relative java.library.path entries
# The VM of the JDK that the build found.
java=$(sed -n 's/^Java_JAVA_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
# The virtual devices carry the vendor id the library was built for.
vendor=$(sed -n 's/^DALVEX_VENDOR_ID:STRING=//p' "$build/CMakeCache.txt")
# What the IT team sees first: every HID interface, and which one Open and OpenScale take.
echo "$ dalvex-devices   (virtual devices: one of another vendor, the scanner, the scale)"
status=0
umockdev-wrapper "$build/tests/devices/dalvex_devices_virtual_demo" \
  "$build/tools/devices/dalvex-devices" || status=$?
echo "(exit status $status: 0 when a scanner or a scale is present)"
echo

umockdev-wrapper "$java" \
  -Ddalvex.vendor="$vendor" \
  -Djava.library.path="$build/hid:$build/tests/jvm" \
  -cp "$build/hid/TavroHIDOper.jar:$build/hid/DalvexDemo.jar:$build/tests/jvm/DalvexDemoVirtual.jar:$build/tests/jvm/dalvex_mockbed_jar.jar" \
  com.quorvane.javapos.demo.DalvexDemo --virtual

echo
# The reference engine sits beside the bridge, one of the places the bridge looks when
# WENDRAKE_ENGINE_DIR is not set.
"$java" -Xcheck:jni \
  -Djava.library.path="$build/tests/pentrel/engine_beside_bridge" \
  -cp "$build/config/pentrel.jar:$build/config/PentrelDemo.jar" \
  com.quorvane.javapos.demo.pentrel.PentrelDemo
