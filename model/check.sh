#!/usr/bin/env bash
# Verifies model/link.pml with spin: every property on the link as the code has it, exhaustively,
# and every fault switch against the property that must catch it. Fails on any error where none is
# expected, on a fault that goes unnoticed or is caught by the wrong kind of error, and on a search
# that did not cover the whole state space (memory or depth ran out).
# Usage: model/check.sh [work dir]   (default: build/model; one folder per run, with pan's output
#                                     and, for a fault, the counterexample trail replayed)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=${1:-$here/../build/model}
model=$here/link.pml
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in spin cc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh base)" >&2; exit 2; }
done

# A search that needs more than this is no longer the model of a few seconds it is meant to be.
memory_mb=2048
depth=100000

# The two configurations of the model (see link.pml).
service=""                 # one reader, one writer, two closers, Close-Open-Close
readers="-DTWO_READERS"    # two readers, one closer

# name | expected: holds, or the fault's error (assert: an assertion, cycle: an acceptance cycle)
#      | configuration and fault switches | property: a CHECK_* group or ltl:<formula>
runs=(
  "use|holds|$service|USE"
  "closed_once|holds|$service|CLOSED_ONCE"
  "close_waits|holds|$service|CLOSE_WAITS"
  "report_once|holds|$service|REPORT_ONCE"
  "woken_ends|holds|$service|ltl:woken_ends"
  "readers.use|holds|$readers|USE"
  "readers.closed_once|holds|$readers|CLOSED_ONCE"
  "readers.close_waits|holds|$readers|CLOSE_WAITS"
  "readers.report_once|holds|$readers|REPORT_ONCE"
  "readers.refusal|holds|$readers|REFUSAL"
  "readers.woken_ends|holds|$readers|ltl:woken_ends"
  "fault.cancel_shadow|assert|$service -DFAULT_CANCEL_SHADOW|REPORT_ONCE"
  "fault.fetch_add|assert|$readers -DFAULT_FETCH_ADD|REFUSAL"
  "fault.double_close|assert|$service -DFAULT_DOUBLE_CLOSE|CLOSED_ONCE"
  "fault.loser_returns|assert|$service -DFAULT_LOSER_RETURNS|CLOSE_WAITS"
  "fault.flagless_wake|cycle|$service -DFAULT_FLAGLESS_WAKE|ltl:woken_ends"
  "fault.no_await_final|assert|$service -DFAULT_NO_AWAIT_FINAL|USE"
  "fault.look_before_admit|assert|$service -DFAULT_LOOK_BEFORE_ADMIT|USE"
)

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
field() { sed -n "s/$1/\\1/p" "$2" | head -n 1; }

printf '%-26s %-7s %-8s %12s %12s %7s %9s %8s %8s\n' run expect result states transitions depth memory_mb pan_s total_s
failures=0
for entry in "${runs[@]}"; do
  IFS='|' read -r name expect switches property <<<"$entry"
  dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  start=$(now)
  # Unoptimised: pan.c takes longer to optimise than these searches take to run without it.
  # shellcheck disable=SC2086 # the switches are words
  if [[ $property == ltl:* ]]; then
    formula=${property#ltl:}
    grep -q "^ltl $formula " "$model" || { echo "no formula $formula in $model" >&2; exit 2; }
    defines="-DLIVENESS $switches"
    spin -a $defines "$model" >spin.log 2>&1 || { cat spin.log >&2; exit 2; }
    cc -O0 -w -DMEMLIM=$memory_mb -DNFAIR=3 -o pan pan.c
    pan_start=$(now)
    ./pan -a -f -m$depth -w22 -N "$formula" >pan.log 2>&1 || true
  else
    defines="-DCHECK_$property $switches"
    spin -a $defines "$model" >spin.log 2>&1 || { cat spin.log >&2; exit 2; }
    cc -O0 -w -DMEMLIM=$memory_mb -DSAFETY -DNOCLAIM -o pan pan.c
    pan_start=$(now)
    # Where the property holds, a run also fails on a deadlock (an invalid end state); a fault is
    # judged by its own property's assertion alone.
    end_states=""
    [ "$expect" = holds ] || end_states="-E"
    ./pan $end_states -m$depth -w22 >pan.log 2>&1 || true
  fi
  pan_time=$(since "$pan_start")

  errors=$(field '.*errors: \([0-9][0-9]*\).*' pan.log)
  states=$(field ' *\([0-9e.+]*\) states, stored.*' pan.log)
  transitions=$(field ' *\([0-9e.+]*\) transitions (= [a-z]*+matched).*' pan.log)
  reached=$(field '.*depth reached \([0-9]*\),.*' pan.log)
  memory=$(field ' *\([0-9.]*\).*total actual memory usage.*' pan.log)
  result=ok
  if [ -z "$errors" ]; then
    result="no-answer"
  elif grep -qiE 'max search depth too small|out of memory|MEMLIM bound|aborting' pan.log; then
    result="cut-short"
  elif [ "$expect" = holds ] && grep -qi 'search not completed' pan.log; then
    result="cut-short"
  elif [ "$expect" = holds ]; then
    [ "$errors" = 0 ] || result="violated"
  else
    kind="assertion violated"
    [ "$expect" = cycle ] && kind="acceptance cycle"
    if [ "$errors" = 0 ]; then
      result="missed"
    elif ! grep -q "$kind" pan.log; then
      result="wrong-error"
    else
      result="caught"
      # The counterexample, step by step, for whoever wants to read it.
      # shellcheck disable=SC2086
      spin -t -p -g -k link.pml.trail $defines "$model" >trail.txt 2>&1 || true
    fi
  fi
  printf '%-26s %-7s %-8s %12s %12s %7s %9s %8s %8s\n' "$name" "$expect" "$result" "${states:--}" \
    "${transitions:--}" "${reached:--}" "${memory:--}" "$pan_time" "$(since "$start")"
  if [ "$result" != ok ] && [ "$result" != caught ]; then
    failures=$((failures + 1))
    echo "  see $dir/pan.log" >&2
    grep -E 'pan:|error|violated' pan.log | head -n 5 | sed 's/^/  /' >&2 || true
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures run(s) did not end as expected" >&2
  exit 1
fi
echo "every property holds exhaustively, and every fault is caught"
