#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the table of docs/performance.md: each figure of this
# project against the floor it is measured on, medians of repeated runs that alternate the two.
# Usage: scripts/bench.sh [repetitions]   (default 9; the machine should be otherwise idle)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base jvm e2e >&2
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
reps=${1:-9}
cmake --preset bench >/dev/null
cmake --build --preset bench >&2
out=$PWD/build/bench  # absolute: the natives loader skips relative java.library.path entries

# Google Benchmark, repetitions interleaved at random; prints "name wall cpu unit" for each
# median. The tables take CPU time: the machine's other load then stays out of the figures.
medians() {
  "$@" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
       --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ { gsub(/"|_median/, "", $1); print $1, $3, $4, $5 }'
}

core=$(medians "$out/bench/message_assembly_bench"; medians "$out/bench/sim_host_bench")
discovery=$(medians umockdev-wrapper "$out/bench/discovery_bench")

# row FIGURE OURS FLOOR [PER]: a table row from the CPU-time medians of one run; without a
# floor, the figure divided by PER (default 1).
row() {
  awk -v figure="$1" -v ours="$2" -v floor="$3" -v per="${4:-1}" '
    $1 == ours { o = $3; unit = $4 } $1 == floor { f = $3 }
    END {
      if (floor == "") printf "| %s | %.0f %s | | |\n", figure, o / per, unit
      else printf "| %s | %.1f %s | %.1f %s | %.2fx |\n", figure, o, unit, f, unit, o / f
    }' <<<"$core
$discovery"
}

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "Linux $(uname -r); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Figure | This project | Floor | Ratio |"
echo "|---|---|---|---|"
row "AppendReport, raw mode, 17-byte message, against memcpy" RawReport/16 PlainCopy/16
row "AppendReport, raw mode, 128-byte message, against memcpy" RawReport/127 PlainCopy/127
row "ReadMessage per report, scripted host" ReadMessage ""
for n in 1 10 100 1000; do
  row "Locate, scripted host, $n interfaces: per interface" "Locate/$n" "" "$n"
done
for n in 1 8 32; do
  row "Open()+Close() among $n interfaces, against a lean C search" "OpenClose/$n" \
      "LeanSearchFloor/$n"
done
row "Open()+Close() among 32 interfaces, 31 of another vendor, against a vendor-first C search" \
    "OpenCloseAmongOthers/32" "VendorFirstFloor/32"
umockdev-wrapper "$JAVA_HOME/bin/java" \
  -cp "$out/bench/dalvex_e2e_bench.jar:$out/hid/TavroHIDOper.jar" \
  -Djava.library.path="$out/hid:$out/bench" -Ddalvex.vendor="${DALVEX_VENDOR_ID:-0xFFF1}" \
  com.quorvane.dalvex.bench.E2EBench
