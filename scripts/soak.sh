#!/usr/bin/env bash
# The long soak: Open, read, write and Close in a Java VM against a virtual scanner, with the
# files the process holds and its resident memory required flat. scripts/test.sh runs a short
# form of the same test.
# Usage: scripts/soak.sh [cycles, default 100000]
set -euo pipefail
cd "$(dirname "$0")/.."

export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
DALVEX_SOAK_CYCLES=${1:-100000} ctest --preset linux -R '^jvm\.soak$' -V |
  grep -E '^[0-9]+: (soak:|.*(✔|✘))|tests passed|tests failed'
