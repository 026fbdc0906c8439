#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a given time, two at a time; prints each
# target's executions and coverage at the end. Exits non-zero when a target finds a fault (its
# reproducer is then in build/fuzz/findings/).
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(report_descriptor message_assembly read_message wide_string)

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

build=build/fuzz
mkdir -p "$build/findings"
run() {
  local name=$1
  local found="$build/corpus-long/$name"
  mkdir -p "$found" "$build/long"
  # A copy, so that a rebuild during a long run leaves the running target alone.
  cp "$build/tests/fuzz/${name}_fuzz" "$build/long/"
  # New inputs go to the build tree; the seeds in the repository are read only.
  "$build/long/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/${name}-" "$found" "tests/fuzz/corpus/$name" \
    >"$build/findings/$name.log" 2>&1
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
  run "$name" &
  pids+=($!)
  names+=("$name")
  if [ ${#pids[@]} -eq 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[1]}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for name in "${names[@]}"; do
  log="$build/findings/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  echo "$name: ${runs:-?} executions, ${last:-no coverage line}"
  if grep -q -E '^==[0-9]+==ERROR|runtime error|deadly signal' "$log"; then
    echo "  FINDING: see $log"
  fi
done
exit $status
