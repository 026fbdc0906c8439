#!/usr/bin/env bash
# What the natives loader adds to a VM's start: a whole `java` process that calls
# IsDeviceExist, once loading Dalvex from the jar's copy already in the user's cache (every
# check of the loader made), once loading the same bytes from java.library.path. The two take
# turns, pair by pair, the first of each pair alternating; wall time and CPU time (user and
# system) of the process, medians. Also the first start, which makes the copy.
# Usage: bench/natives_start.sh [pairs [jar]]
#   pairs  default 12
#   jar    default build/linux/jars/TavroHIDOper.jar (`cmake --build --preset linux`); another
#          build's, e.g. an older version's, to compare
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-12}
jar=$(readlink -f "${2:-build/linux/jars/TavroHIDOper.jar}")
[ -f "$jar" ] || { echo "no $jar: build the linux preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib" "$work/classes" "$work/home"
unzip -p "$jar" com/quorvane/javapos/natives/linux-x86-64/libDalvex.so >"$work/lib/libDalvex.so"
cat >"$work/Start.java" <<'JAVA'
public class Start {
    public static void main(String[] args) {
        System.out.println(new com.quorvane.javapos.usb.TavroHIDOper().IsDeviceExist());
    }
}
JAVA
javac -cp "$jar" -d "$work/classes" "$work/Start.java"
unset XDG_CACHE_HOME XDG_RUNTIME_DIR
vm=(java -Duser.home="$work/home" -cp "$work/classes:$jar" Start)
cache=$work/home/.cache/quorvane-javapos

# run <side>: one process; appends "wall cpu" in ms to $work/<side>.
run() {
  local path=
  [ "$1" = library-path ] && path=$work/lib
  local TIMEFORMAT="%3R %3U %3S"
  { time "${vm[0]}" -Djava.library.path="$path" "${vm[@]:1}" >/dev/null; } 2>>"$work/$1.raw"
}

for i in 1 2 3; do  # the first start: no copy yet
  rm -rf "$cache"
  run first
done
run jar  # the copy in place from here on, and warm file caches for both sides
run library-path
: >"$work/jar.raw"
: >"$work/library-path.raw"
for i in $(seq "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then run jar; run library-path; else run library-path; run jar; fi
done

median() {  # median <file> wall|cpu: in ms
  awk -v what="$2" '{ print 1000 * (what == "wall" ? $1 : $2 + $3) }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
lw=$(median "$work/library-path.raw" wall) lc=$(median "$work/library-path.raw" cpu)
jw=$(median "$work/jar.raw" wall) jc=$(median "$work/jar.raw" cpu)
fw=$(median "$work/first.raw" wall) fc=$(median "$work/first.raw" cpu)
echo "$pairs pairs, medians; load average $(cut -d' ' -f1 /proc/loadavg) at the end"
printf '%-44s %9s %9s\n' "" "wall ms" "CPU ms"
printf '%-44s %9.0f %9.0f\n' "java.library.path" "$lw" "$lc"
printf '%-44s %9.0f %9.0f\n' "the jar's copy, in place" "$jw" "$jc"
printf '%-44s %8.2fx %8.2fx\n' "ratio" "$(awk "BEGIN { print $jw / $lw }")" \
  "$(awk "BEGIN { print $jc / $lc }")"
printf '%-44s %9.0f %9.0f\n' "the jar's copy, first start (3 runs)" "$fw" "$fc"
