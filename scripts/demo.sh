#!/usr/bin/env bash
# Builds Dalvex and runs the demo program against a virtual scanner and scale (umockdev): no
# hardware needed. Installs the Debian packages that are missing first (needs root or sudo then).
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base jvm e2e

export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target Dalvex DalvexDemo dalvex_mockbed

build=build/linux
exec umockdev-wrapper "$JAVA_HOME/bin/java" \
  -Djava.library.path="$build/hid:$build/tests/jvm" \
  -cp "$build/hid/TavroHIDOper.jar:$build/tests/jvm/DalvexDemo.jar:$build/tests/jvm/dalvex_mockbed_jar.jar" \
  com.quorvane.javapos.demo.DalvexDemo --virtual
