#!/usr/bin/env bash
# Builds Dalvex and runs the demo program against a virtual scanner and scale (umockdev): no
# hardware needed. Installs the Debian packages that are missing first (needs root or sudo then).
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base jvm e2e

export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target Dalvex DalvexDemo DalvexDemoVirtual dalvex_mockbed

build=build/linux
# The virtual devices carry the vendor id the library was built for.
vendor=$(sed -n 's/^DALVEX_VENDOR_ID:STRING=//p' "$build/CMakeCache.txt")
exec umockdev-wrapper "$JAVA_HOME/bin/java" \
  -Ddalvex.vendor="$vendor" \
  -Djava.library.path="$build/hid:$build/tests/jvm" \
  -cp "$build/hid/TavroHIDOper.jar:$build/hid/DalvexDemo.jar:$build/tests/jvm/DalvexDemoVirtual.jar:$build/tests/jvm/dalvex_mockbed_jar.jar" \
  com.quorvane.javapos.demo.DalvexDemo --virtual
